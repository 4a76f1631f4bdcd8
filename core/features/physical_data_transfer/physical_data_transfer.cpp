/*
 * Moves a payload between two devices through the server, encrypted under a password built from
 * two random codes. The sender draws the codes, encrypts, uploads the ciphertext with the first
 * code only, and joins the server's transfer id and both codes into the text the user carries. The
 * receiver splits that text, fetches by id and first code, then decrypts with both codes. Asking
 * for the status and cancelling need no second code. The coroutines hold only a reference to the
 * API object, so it must outlive them.
 */
#include "core/features/physical_data_transfer/physical_data_transfer.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/lockwren_password_generator.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"

#include <vector>

namespace lockwren {

namespace {
constexpr int kTransferCodeLength = 8;
} // namespace

TransferCodeParts splitTransferCode(const std::string& code, int requiredParts)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Stops at the third part, so "7-ab-cd-x" gives "7", "ab" and "cd". A trailing dash puts start
    // at the end of the text, where substr returns an empty part instead of throwing.
    while (parts.size() < 3) {
        const std::size_t dash = code.find('-', start);
        parts.push_back(code.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    for (int i = 0; i < requiredParts; ++i)
        if (static_cast<std::size_t>(i) >= parts.size() || parts[static_cast<std::size_t>(i)].empty())
            throw OtherAPIException(ExceptionError::text("bad_physical_transfer_id"));
    // Pads a short code so that the three reads below stay in range: "7-ab" with two parts
    // required leaves secondCode empty.
    parts.resize(3);
    return {.identifier = parts[0], .firstCode = parts[1], .secondCode = parts[2]};
}

FreshTransferCodes drawTransferCodes()
{
    FreshTransferCodes codes;
    codes.firstCode = LockWrenPasswordGenerator::generateSecureRandomString(kTransferCodeLength);
    codes.secondCode = LockWrenPasswordGenerator::generateSecureRandomString(kTransferCodeLength);
    return codes;
}

QCoro::Task<PhysicalDataTransferDTO> makePhysicalDataTransfer(LockWrenApi& api, TransferMaker maker,
                                                              std::string payload,
                                                              PhysicalDataTransferType type)
{
    const FreshTransferCodes codes = drawTransferCodes();
    auto encryption =
        LockWrenCryptographyV2::encryptWithPassword(std::move(payload), codes.password(), false);
    std::string encrypted = co_await std::move(encryption);
    auto send = api.sendPhysicalTransferEncryptedData(std::move(encrypted), codes.firstCode, type,
                                                      maker.deviceIndex, maker.syncAuthCode, maker.syncID);
    const PhysicalDataTransferServerMetadata made = co_await std::move(send);
    PhysicalDataTransferDTO dto(made.syncId, codes.firstCode, codes.secondCode, made.expirationDate);
    co_return dto;
}

QCoro::Task<std::string> checkPhysicalDataTransferCode(LockWrenApi& api, std::string code,
                                                       PhysicalDataTransferType type)
{
    const TransferCodeParts parts = splitTransferCode(code, 3);
    // Clears this coroutine's own copy, once the split has taken what it needs from it.
    wipe(code.data(), code.size());
    auto fetch = api.getPhysicalTransferEncryptedData(parts.identifier, parts.firstCode, type);
    std::string encrypted = co_await std::move(fetch);
    // The codes must be joined in the order of FreshTransferCodes::password(), or the payload does
    // not open.
    auto decryption =
        LockWrenCryptographyV2::decryptWithPassword(std::move(encrypted), parts.firstCode + parts.secondCode);
    const DecryptionResult opened = co_await std::move(decryption);
    if (!opened.authenticationSuccess() || !opened.value())
        throw DecryptionException(ExceptionError::stack());
    std::string payload = *opened.value();
    co_return payload;
}

QCoro::Task<PhysicalDataTransferStatus> getPhysicalDataTransferStatus(LockWrenApi& api, std::string code)
{
    const TransferCodeParts parts = splitTransferCode(code, 2);
    auto ask = api.getPhysicalTransferStatus(parts.identifier, parts.firstCode);
    const PhysicalDataTransferStatus status = co_await std::move(ask);
    co_return status;
}

QCoro::Task<void> cancelPhysicalDataTransfer(LockWrenApi& api, std::string code)
{
    const TransferCodeParts parts = splitTransferCode(code, 2);
    auto cancel = api.cancelPhysicalTransfer(parts.identifier, parts.firstCode);
    co_await std::move(cancel);
}

} // namespace lockwren
