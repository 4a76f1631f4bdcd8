#include "app/components/secret_field.h"

#include <QByteArray>
#include <QLineEdit>
#include <QString>

namespace lockwren::app {

SecretBytes takeSecretText(QLineEdit& field)
{
    QString text = field.text();
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret = SecretBytes::copyOf(std::string_view(utf8.constData(), utf8.size()));
    wipe(utf8.data(), utf8.size());
    // setText, unlike clear, leaves nothing to undo; then `text` alone holds what the field held.
    field.setText(QString());
    if (text.isDetached()) wipe(text.data(), text.size() * sizeof(QChar));
    return secret;
}

std::string secretText(const SecretBytes& secret)
{
    return std::string(reinterpret_cast<const char*>(secret.data()), secret.size());
}

} // namespace lockwren::app
