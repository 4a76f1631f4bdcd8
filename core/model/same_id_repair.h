#pragma once

#include "core/model/internet_account_dto.h"
#include "core/model/secure_code_dto.h"

#include <functional>
#include <string>
#include <vector>

namespace lockwren {

// Hands out a fresh element identifier each time it is called (a document's element counter).
using NextElementID = std::function<std::string()>;

// Repairs of lists read from a document in which several elements share one identifier. The first
// element with an identifier is kept as it is. A later one with the same identifier is dropped only
// when it is an exact copy of the kept one (every field equal, URLs in the same order); anything else
// is data, so it stays in place under a fresh identifier from `next`, called once per such element.
// The input is not changed, the order is kept, and `next` is never called for a dropped copy.
std::vector<InternetAccountDTO>
fixSameIdInInternetAccountList(const std::vector<InternetAccountDTO>& accounts, const NextElementID& next);
std::vector<SecureCodeDTO> fixSameIdInSecureCodeList(const std::vector<SecureCodeDTO>& codes,
                                                     const NextElementID& next);

} // namespace lockwren
