#pragma once

// What an open secure code shows in the credentials list: the code in clear on a card that copies it
// as sensitive data (by its button or a tap), then its note when it has one.

#include "app/components/dialogs.h"
#include "app/components/widgets/buttons.h"

#include <QWidget>

#include <optional>
#include <string>

namespace lockwren::app {

class SecureCodeTileContent : public QWidget {
    Q_OBJECT
public:
    SecureCodeTileContent(DialogContext dialogs, const std::string& code,
                          const std::optional<std::string>& note, CopyAction copy, QWidget* parent = nullptr);
};

} // namespace lockwren::app
