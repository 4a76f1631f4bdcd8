#pragma once

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "tests/support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren::testing {

// A files directory of its own per test, with helpers to look at the files as the disk holds them.
class PersistenceTest : public ::testing::Test {
protected:
    LockWrenFiles files() const { return LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())); }

    QString path(const std::string& name) const
    {
        return QDir(dir_.path()).filePath(QString::fromStdString(name));
    }

    std::optional<std::string> fileText(const std::string& name) const
    {
        const auto content = readWholeFile(path(name));
        if (!content) return std::nullopt;
        return content->toStdString();
    }

    void writeFile(const std::string& name, const std::string& text) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())),
                  static_cast<qint64>(text.size()));
    }

    QStringList fileNames() const
    {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // A saver that writes the first piece of the content to the temporary file and then fails, as a
    // disk that fills up half way through a save.
    static FileSaver failingHalfWay()
    {
        return [](const QString& target, QByteArrayView content) {
            bool first = true;
            saveFileAtomically(target, content, [&first](QSaveFile& file, QByteArrayView piece) -> qint64 {
                if (!first) return -1;
                first = false;
                const auto half = std::max<qsizetype>(1, piece.size() / 2);
                return file.write(piece.data(), half);
            });
        };
    }

    QTemporaryDir dir_;
};

// Starts a coroutine without waiting for it; the test drives the loop until all are done.
template <typename T> struct Started {
    std::vector<QCoro::Task<T>> tasks;
};

} // namespace lockwren::testing
