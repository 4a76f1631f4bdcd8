#pragma once

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace lockwren {

// Answers the files directory, or nothing when the platform has none.
using FilesDirectoryProvider = std::function<QCoro::Task<std::optional<QString>>()>;
// Replaces a file's whole content; called on worker threads too, so it must hold no shared state.
using FileSaver = std::function<void(const QString& path, QByteArrayView content)>;

// The files directory of the installation and the one place that turns a name into a file of it.
// Current files carry the prefix "v6-"; names of the previous major version carry none.
class LockWrenFiles {
public:
    explicit LockWrenFiles(FilesDirectoryProvider directory, FileSaver saver = {});

    // A directory given as it is (tests; a platform that already knows its folder).
    static FilesDirectoryProvider fixedDirectory(QString path);
    // The directory the platform implementation gives for the flavor "prod" (asked at every call).
    static FilesDirectoryProvider platformDirectory();

    // Fails with ReadFilesDirectoryException when the platform gives no directory. The first time a
    // directory is answered, it and its plain files lose every access of the group and of others
    // (files written by earlier builds under a permissive umask); copies of this object share that.
    QCoro::Task<QString> filesDirectory() const;
    // The path of "v6-" + name; neither created nor opened. Refuses names that are not plain file names.
    QCoro::Task<QString> getV6File(std::string_view name) const;
    // The path of the previous-version file of that exact name; same refusal.
    QCoro::Task<QString> getV5File(std::string_view name) const;
    // Deletes every plain file whose name starts with the prefix ("v6-" + prefix for current names).
    // The prefix must end with its separator, the dot; an empty prefix is refused.
    QCoro::Task<void> deleteAllFilesStartingWith(std::string_view prefix, bool isV6Name) const;
    // Whether a plain file of vault i ("v6-vault<i>." ...) exists.
    QCoro::Task<bool> hasFileAssociatedWithVaultIndex(int vaultIndex) const;

    // Replaces a file's whole content through the installation's saver (crash-safe by default).
    void save(const QString& path, QByteArrayView content) const;
    const FileSaver& saver() const { return saver_; }

    // The last segment of a path.
    static QString fileName(const QString& path);

private:
    struct AccessRestriction;

    FilesDirectoryProvider directory_;
    FileSaver saver_;
    std::shared_ptr<AccessRestriction> restriction_;
};

} // namespace lockwren
