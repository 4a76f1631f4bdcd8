#pragma once

// The one form through which an internet account is typed: name, login, password, addresses,
// folder and note, with the website and login suggestion rows, the password generator and the
// password feedback. It never calls a vault: the screens receive its values through `onSubmit`.

#include "app/features/credentials/folder_tree.h"
#include "app/features/internet_account/internet_account_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace lockwren {
class AppLocalizations;
class LockWrenZxcvbn;
class ObservableFlag;
} // namespace lockwren

namespace lockwren::app {

// A horizontally scrolling row of suggestion buttons, 48 high while it holds any (and the scroll bar's
// height more while they overflow it); hidden while empty.
QWidget* suggestionRow(const QString& name, QHBoxLayout*& buttons, QWidget* parent);
// Puts one button per text in the row (each named `buttonName`); a press calls `chosen` with its index.
void fillRow(QWidget* row, QHBoxLayout* buttons, const QStringList& texts, const QString& buttonName,
             const std::function<void(int)>& chosen);

struct InternetAccountFormInputs {
    // The account to edit; none for a new one.
    std::optional<InternetAccountState> account;
    bool websiteSuggestions = false;
    bool folderField = false;
    // The vault's login candidates (`loginCandidates`).
    QStringList loginCandidates;
    // Opens the generator sheet; the chosen text, or none.
    std::function<QCoro::Task<std::optional<QString>>()> generatePassword;
    // Opens the folder picker; the chosen folder, or none.
    std::function<QCoro::Task<std::optional<FolderForDisplay>>()> pickFolder;
    // The root folder's shown name.
    QString rootFolderName;
    std::function<void(AccountSubmission)> onSubmit;
};

class InternetAccountForm : public QWidget {
    Q_OBJECT
public:
    // The fields go into this widget; the Save button is made for the caller to pin below them.
    InternetAccountForm(const AppLocalizations& l10n, InternetAccountFormInputs inputs,
                        QWidget* parent = nullptr);
    ~InternetAccountForm() override;

    // While false, Save is disabled and Enter submits nothing.
    void setSubmitEnabled(bool enabled);
    // The website suggestions (none: loading or failed, no row).
    void setWebsites(std::optional<std::vector<WebsiteConfig>> websites);
    // Runs the validation, then submits when every field is valid.
    void submit();

    QPushButton* saveButton() const { return save_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* loginField() const { return login_; }
    QLineEdit* passwordField() const { return password_; }
    QPlainTextEdit* noteField() const { return note_; }
    QList<QLineEdit*> addressFields() const;
    QToolButton* generatorButton() const { return generator_; }
    QWidget* websiteRow() const { return websiteRow_; }
    QWidget* loginRow() const { return loginRow_; }
    QLabel* warningLine() const { return warning_; }
    QLabel* adviceBlock() const { return advice_; }
    const std::string& parentID() const { return parentID_; }
    // Appends an empty address field, as the "Url" entry of the add menu does.
    void addAddressField(const QString& text = {});
    // Shows the note field, as the "Note" entry does.
    void revealNote();

Q_SIGNALS:
    // Controls came or went (suggestions, address fields): the page orders its tab stops again.
    void controlsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct AddressRow {
        QWidget* row;
        QLabel* label;
        QLineEdit* field;
        QLabel* error;
    };
    void removeAddressField(QWidget* row);
    void relabelAddresses();
    void refreshWebsites();
    void refreshLogins();
    void estimate();
    void showAdvice();
    void pickFolder();
    void generate();
    void rebuildAddMenu();

    const AppLocalizations& l10n_;
    InternetAccountFormInputs inputs_;
    std::unique_ptr<LockWrenZxcvbn> estimator_;
    QStringList advice_lines_;
    bool enabled_ = true;
    bool passwordFocused_ = false;
    std::string parentID_ = "0_0";
    std::optional<std::vector<WebsiteConfig>> websites_;

    QVBoxLayout* column_ = nullptr;
    QWidget* websiteRow_ = nullptr;
    QHBoxLayout* websiteButtons_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLineEdit* login_ = nullptr;
    QWidget* loginRow_ = nullptr;
    QHBoxLayout* loginButtons_ = nullptr;
    QLineEdit* password_ = nullptr;
    ObservableFlag* masked_ = nullptr;
    QToolButton* generator_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* advice_ = nullptr;
    QVBoxLayout* addressColumn_ = nullptr;
    std::vector<AddressRow> addresses_;
    QToolButton* folder_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QWidget* addField_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace lockwren::app
