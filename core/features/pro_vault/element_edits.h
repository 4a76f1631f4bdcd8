/*
 * Gives each kind of record a struct of plain, assignable fields, and maps the record type to that
 * struct at compile time. ElementList::editEach copies a record into its struct, passes the struct
 * to a callback that assigns a field, then calls record() and puts the result in the old record's
 * place. The callbacks are generic lambdas, so they compile against the member names used here.
 */
#pragma once

// Records are immutable, so an edit of one field takes the record apart into its fields, changes
// the one and builds a new record from them.

#include "core/model/connector_account_dto.h"
#include "core/model/credit_card_dto.h"
#include "core/model/folder_dto.h"
#include "core/model/iban_dto.h"
#include "core/model/internet_account_dto.h"
#include "core/model/secure_code_dto.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lockwren::element_edits {

struct InternetAccountFields {
    // An edit must leave `id` alone: the list does not rehash an edited record, so one with a new
    // id would no longer be found.
    std::string id, parentID, name;
    std::vector<std::string> urls;
    std::string login, password;
    std::optional<std::string> note, totp;

    explicit InternetAccountFields(const InternetAccountDTO& a)
        : id(a.id()), parentID(a.parentID()), name(a.name()), urls(a.urls()), login(a.login()),
          password(a.password()), note(a.note()), totp(a.totp())
    {}
    // Callable on an rvalue only, so the struct is given up once the record is built. The values
    // go by position and neighbouring strings share a type: swapping two of them would still
    // compile.
    InternetAccountDTO record() && { return {id, parentID, name, urls, login, password, note, totp}; }
};

struct SecureCodeFields {
    std::string id, parentID, name, code;
    std::optional<std::string> note;

    explicit SecureCodeFields(const SecureCodeDTO& c)
        : id(c.id()), parentID(c.parentID()), name(c.name()), code(c.code()), note(c.note())
    {}
    SecureCodeDTO record() && { return {id, parentID, name, code, note}; }
};

struct ConnectorAccountFields {
    std::string id, parentID, name, url, login, password;
    std::optional<std::string> note;
    std::vector<Json> accountData;

    explicit ConnectorAccountFields(const ConnectorAccountDTO& a)
        : id(a.id()), parentID(a.parentID()), name(a.name()), url(a.url()), login(a.login()),
          password(a.password()), note(a.note()), accountData(a.accountData())
    {}
    ConnectorAccountDTO record() && { return {id, parentID, name, url, login, password, note, accountData}; }
};

struct FolderFields {
    std::string id, name, parentID;
    // Carried along so that a rename or a move keeps the flag.
    bool isSharedVault;

    explicit FolderFields(const FolderDTO& f)
        : id(f.id()), name(f.name()), parentID(f.parentID()), isSharedVault(f.isSharedVault())
    {}
    // Here the name comes before the parent, the reverse of the account and secure code records.
    FolderDTO record() && { return {id, name, parentID, isSharedVault}; }
};

// A card has no parentID, so a callback that moves an element does not compile for it.
struct CreditCardFields {
    std::string id, cardTitle, cardNumber, nameOnCard;
    DateTime expiryDate;
    std::string postalCode;
    std::optional<std::string> cvv;

    explicit CreditCardFields(const CreditCardDTO& c)
        : id(c.id()), cardTitle(c.cardTitle()), cardNumber(c.cardNumber()), nameOnCard(c.nameOnCard()),
          expiryDate(c.expiryDate()), postalCode(c.postalCode()), cvv(c.cvv())
    {}
    CreditCardDTO record() && { return {id, cardTitle, cardNumber, nameOnCard, expiryDate, postalCode, cvv}; }
};

struct IbanFields {
    std::string id, ibanTitle, ibanNumber, bic, holderName;

    explicit IbanFields(const IbanDTO& i)
        : id(i.id()), ibanTitle(i.ibanTitle()), ibanNumber(i.ibanNumber()), bic(i.bic()),
          holderName(i.holderName())
    {}
    IbanDTO record() && { return {id, ibanTitle, ibanNumber, bic, holderName}; }
};

// Declared without a definition: editing a list whose record has no specialization, such as the
// password history, fails to compile, while appending and removing still work.
template <class Record> struct FieldsOf;
template <> struct FieldsOf<InternetAccountDTO> {
    using type = InternetAccountFields;
};
template <> struct FieldsOf<SecureCodeDTO> {
    using type = SecureCodeFields;
};
template <> struct FieldsOf<ConnectorAccountDTO> {
    using type = ConnectorAccountFields;
};
template <> struct FieldsOf<FolderDTO> {
    using type = FolderFields;
};
template <> struct FieldsOf<CreditCardDTO> {
    using type = CreditCardFields;
};
template <> struct FieldsOf<IbanDTO> {
    using type = IbanFields;
};

} // namespace lockwren::element_edits
