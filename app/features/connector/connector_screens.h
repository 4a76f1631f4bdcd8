#pragma once

// The connector account screens: the creation form a partner's link leads to, which creates the
// account at the partner, stores it in the open vault and logs in; and the edition of an account's
// name, e-mail data and note, which tells the partner about changed addresses first.

#include "app/components/page_frame.h"
#include "app/features/connector/connector_vault.h"
#include "app/routing/page_scope.h"
#include "app/routing/route_pages.h"
#include "core/features/connector/connector_models.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lockwren::app {

class CreateConnectorAccountScreen : public PageFrame {
    Q_OBJECT
public:
    // `vault`: the open vault's calls (none: nothing can be created).
    CreateConnectorAccountScreen(const ScreenContext& context, std::shared_ptr<ConnectorVault> vault,
                                 QString url, QString buttonId, std::vector<ButtonFieldDeclaration> fields);

    // Checks the form and, when it passes, runs the creation.
    void submit();

private:
    // One declared field: its text field and its check's message (none for the newsletter).
    struct FieldRow {
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
        QWidget* suggestions = nullptr;
        QHBoxLayout* suggestionButtons = nullptr;
    };
    QCoro::Task<void> create(std::vector<SharedFieldStructure> data);
    void refreshSuggestions(std::size_t index);
    void setBusy(bool busy);

    ScreenContext context_;
    std::shared_ptr<ConnectorVault> vault_;
    QString url_;
    QString buttonId_;
    std::vector<ButtonFieldDeclaration> fields_;
    std::vector<FieldRow> rows_;
    QStringList loginCandidates_;
    QCheckBox* newsletter_ = nullptr;
    QPushButton* createButton_ = nullptr;
    bool busy_ = false;
};

class EditConnectorAccountScreen : public PageFrame {
    Q_OBJECT
public:
    EditConnectorAccountScreen(const ScreenContext& context, std::shared_ptr<ConnectorVault> vault,
                               std::string id);

    void submit();

private:
    QCoro::Task<void> save();
    std::optional<ConnectorAccountState> account() const;

    ScreenContext context_;
    std::shared_ptr<ConnectorVault> vault_;
    std::string id_;
    QLineEdit* name_ = nullptr;
    QLabel* nameError_ = nullptr;
    std::vector<std::pair<QLineEdit*, QLabel*>> emails_;
    QPlainTextEdit* note_ = nullptr;
    QPushButton* save_ = nullptr;
    bool busy_ = false;
};

QWidget* buildPage(const ConnectorAccountEditionRoute& route, const ScreenContext& context);

} // namespace lockwren::app
