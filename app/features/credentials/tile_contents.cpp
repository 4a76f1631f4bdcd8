#include "app/features/credentials/tile_contents.h"

#include "app/features/secure_code/secure_code_tile.h"

namespace lockwren::app {

QWidget* makeTileContent(const CredentialElementState& element, DialogContext dialogs, CopyAction copy,
                         QWidget* parent)
{
    if (const auto* code = dynamic_cast<const SecureCodeState*>(&element))
        return new SecureCodeTileContent(dialogs, code->code(), code->note(), std::move(copy), parent);
    return nullptr;
}

} // namespace lockwren::app
