/*
 * Holds lists that do nothing until other code expands them with a macro of its own. That code
 * goes through the rows of LOCKWREN_EVENT_KINDS and joins each row's kind name and interface tag
 * to the FIELDS and IFACES prefixes to reach the matching lists. A new kind therefore needs a row,
 * an existing tag and a field list under exactly the same kind name, even when it has no fields.
 * Nothing is included here, so the interface classes and the meaning of the type words must be
 * known where the lists are expanded.
 */
#pragma once

// The one table of vault event kinds. Everything per kind (the class, its fields and their order,
// the JSON keys, the "T" names, the dispatch, equality, hash and text form) is generated from it,
// so none of these can drift apart. Adding a kind here makes every exhaustive dispatch site fail
// to compile until it handles the new kind.
//
// LOCKWREN_EVENT_KINDS(K) calls K(ClassName, kindName, interfaces) once per kind, in the order the
// union declares them (the strict decoder's order). `interfaces` names one of the
// LOCKWREN_EVENT_IFACES_* base lists below.
//
// LOCKWREN_EVENT_FIELDS_<kindName>(F) calls F(type, name) once per field, in declaration order,
// which is the order of the handler's arguments and of the JSON keys ("T" follows them). A field's
// JSON key is its name. Types: Text, OptText (text or null), Int, Date, TextList, ObjectList,
// Object.

// clang-format off
#define LOCKWREN_EVENT_KINDS(K)                                                                      \
    K(SecureCodeCreationEvent, createSecureCode, C)                                                  \
    K(SecureCodeDeletionEvent, deleteSecureCode, NONE)                                               \
    K(SecureCodeNameEditionEvent, editSecureCodeName, NONE)                                          \
    K(SecureCodeCodeEditionEvent, editSecureCodeCode, E)                                             \
    K(SecureCodeNoteEditionEvent, editSecureCodeNote, E)                                             \
    K(SecureCodeMoveEvent, moveSecureCode, E)                                                        \
    K(InternetAccountCreationEvent, createInternetAccount, CH)                                       \
    K(InternetAccountDeletionEvent, deleteInternetAccount, NONE)                                      \
    K(InternetAccountNameEditionEvent, editInternetAccountName, E)                                   \
    K(InternetAccountLoginEditionEvent, editInternetAccountLogin, E)                                 \
    K(InternetAccountPasswordEditionEvent, editInternetAccountPassword, H)                           \
    K(InternetAccountUrlsEditionEvent, editInternetAccountUrls, E)                                   \
    K(InternetAccountNoteEditionEvent, editInternetAccountNote, E)                                   \
    K(InternetAccountTotpEditionEvent, editInternetAccountTotp, E)                                   \
    K(InternetAccountMoveEvent, moveInternetAccount, E)                                              \
    K(ConnectorAccountCreationEvent, createConnectorAccount, C)                                      \
    K(ConnectorAccountDeletionEvent, deleteConnectorAccount, NONE)                                   \
    K(ConnectorAccountNameEditionEvent, editConnectorAccountName, E)                                 \
    K(ConnectorAccountNoteEditionEvent, editConnectorAccountNote, E)                                 \
    K(ConnectorAccountDataEditionEvent, editConnectorAccountData, NONE)                              \
    K(ConnectorAccountMoveEvent, moveConnectorAccount, E)                                            \
    K(FolderCreationEvent, createFolder, C)                                                          \
    K(FolderDeletionEvent, deleteFolder, NONE)                                                       \
    K(FolderEditionEvent, editFolder, E)                                                             \
    K(FolderMoveEvent, moveFolder, E)                                                                \
    K(IbanCreationEvent, createIban, C)                                                              \
    K(IbanDeletionEvent, deleteIban, NONE)                                                           \
    K(IbanTitleEditionEvent, editIbanTitle, E)                                                       \
    K(IbanNumberEditionEvent, editIbanNumber, E)                                                     \
    K(IbanBicEditionEvent, editIbanBic, E)                                                           \
    K(IbanHolderNameEditionEvent, editIbanHolderName, E)                                             \
    K(CreditCardCreationEvent, createCreditCard, C)                                                  \
    K(CreditCardDeletionEvent, deleteCreditCard, NONE)                                               \
    K(CreditCardTitleEditionEvent, editCreditCardTitle, E)                                           \
    K(CreditCardNumberEditionEvent, editCreditCardNumber, E)                                         \
    K(CreditCardNameOnCardEditionEvent, editCreditCardNameOnCard, E)                                 \
    K(CreditCardExpiryDateEditionEvent, editCreditCardExpiryDate, E)                                 \
    K(CreditCardCvvEditionEvent, editCreditCardCvv, E)                                               \
    K(CreditCardPostalCodeEditionEvent, editCreditCardPostalCode, E)                                 \
    K(PasswordBackupKeyGenerationEvent, generatePasswordBackupKey, NONE)                             \
    K(DeviceAdditionEvent, addDevice, NONE)                                                          \
    K(MasterPasswordUpdate, updateMasterPassword, NONE)                                              \
    K(DeviceRemovalEvent, removeDevice, NONE)                                                        \
    K(TrustedContactAdditionEvent, addTrustedContact, NONE)                                          \
    K(TrustedContactNameEditionEvent, editTrustedContactName, NONE)                                  \
    K(TrustedContactConfirmationEvent, confirmTrustedContact, NONE)                                  \
    K(TrustedContactDropEvent, dropTrustedContact, NONE)                                             \
    K(MyDataBackup, myDataBackup, NONE)                                                              \
    K(MyDataBackupCancellation, cancelMyDataBackup, NONE)                                            \
    K(ContactDataBackup, contactDataBackup, NONE)                                                    \
    K(ContactDataBackupCancellation, cancelContactDataBackup, NONE)                                  \
    K(MyPasswordBackup, myPasswordBackup, NONE)                                                      \
    K(MyPasswordBackupCancellation, cancelMyPasswordBackup, NONE)                                    \
    K(ContactPasswordBackup, contactPasswordBackup, P)                                               \
    K(ContactPasswordBackupCancellation, cancelContactPasswordBackup, P)                             \
    K(SharedVaultCreationEvent, createSharedVault, NONE)                                             \
    K(SharedVaultUniqueElementSet, sharedVaultSetUniqueElement, NONE)                                \
    K(SharedVaultNameEditionEvent, sharedVaultEditName, NONE)                                        \
    K(SharedVaultRecipientAdditionEvent, sharedVaultAddRecipient, NONE)                              \
    K(SharedVaultRecipientRemovalEvent, sharedVaultRemoveRecipient, NONE)                            \
    K(SharedVaultDropEvent, dropSharedVault, NONE)                                                   \
    K(GiveSharedVaultOwnershipEvent, giveSharedVaultOwnership, NONE)                                 \
    K(RemoveSharedVaultOwnershipEvent, removeSharedVaultOwnership, NONE)                             \
    K(SharedVaultMoveToFolder, moveSharedVaultIntoFolder, NONE)                                      \
    K(UnknownEvent, unknownEvent, NONE)

// Interface base lists: C creation, E edition, H internet account history, P contact password backup.
#define LOCKWREN_EVENT_IFACES_NONE
// The colon belongs to the expansion, so the list can directly follow a class name and the NONE
// list can leave no base at all. CreationEvent requires only elId(), which is why creations
// without a date field, such as createFolder, can use it.
#define LOCKWREN_EVENT_IFACES_C : public CreationEvent
// EditionEvent declares elId() and date() as pure virtual, so a kind with this tag needs fields of
// exactly these names; without them its class would stay abstract and could not be created.
#define LOCKWREN_EVENT_IFACES_E : public EditionEvent
// Requires elId, pwd and date. It does not bring in EditionEvent, so code that selects events by
// that interface does not get the kinds listed with H.
#define LOCKWREN_EVENT_IFACES_H : public InternetAccountHistoryEvent
// Both bases declare the same elId(), and one override in the class serves them both. The
// expansion contains a comma, so a macro that passes it on already expanded hands over two
// arguments instead of one.
#define LOCKWREN_EVENT_IFACES_CH : public CreationEvent, public InternetAccountHistoryEvent
// Gives access to contactRelationshipID alone; reading the passwordBackupKey of
// contactPasswordBackup takes the concrete class.
#define LOCKWREN_EVENT_IFACES_P : public ContactPasswordBackupEvent

// Secure codes.
#define LOCKWREN_EVENT_FIELDS_createSecureCode(F)                                                    \
    F(Text, elId) F(Text, name) F(Text, code) F(Text, parentID) F(OptText, note)
// Like the other element deletions it has no date field, so it could not satisfy the E list.
#define LOCKWREN_EVENT_FIELDS_deleteSecureCode(F) F(Text, elId)
// Has elId and date like the other edits, but its row says NONE, so its class has no EditionEvent
// base.
#define LOCKWREN_EVENT_FIELDS_editSecureCodeName(F) F(Text, elId) F(Text, name) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editSecureCodeCode(F) F(Text, elId) F(Text, code) F(Date, date)
// The note may be null. SecureCodeState::copyWith takes an empty note as "keep the current one",
// so passing a null on through it does not clear the note.
#define LOCKWREN_EVENT_FIELDS_editSecureCodeNote(F) F(Text, elId) F(OptText, note) F(Date, date)
// A parentID of "0_0", kRootFolderID, means the top level, for which no folder record exists. Both
// identifiers are Text, so exchanging them here would still compile in a handler that takes them
// by position.
#define LOCKWREN_EVENT_FIELDS_moveSecureCode(F) F(Text, elId) F(Text, parentID) F(Date, date)

// Internet accounts.
#define LOCKWREN_EVENT_FIELDS_createInternetAccount(F)                                               \
    F(Text, elId) F(Text, name) F(TextList, urls) F(Text, login) F(Text, pwd) F(OptText, note)         \
    F(OptText, totp) F(Text, parentID) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_deleteInternetAccount(F) F(Text, elId)
#define LOCKWREN_EVENT_FIELDS_editInternetAccountName(F) F(Text, elId) F(Text, name) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editInternetAccountLogin(F) F(Text, elId) F(Text, login) F(Date, date)
// Must keep the field name pwd, since the H list requires pwd(). With createInternetAccount it
// makes up the entries of a password history, and the date is what places each entry in time.
#define LOCKWREN_EVENT_FIELDS_editInternetAccountPassword(F) F(Text, elId) F(Text, pwd) F(Date, date)
// An empty list is still a value: given to InternetAccountState::copyWith it replaces the current
// urls, whereas an empty note or totp leaves the current one in place.
#define LOCKWREN_EVENT_FIELDS_editInternetAccountUrls(F) F(Text, elId) F(TextList, urls) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editInternetAccountNote(F) F(Text, elId) F(OptText, note) F(Date, date)
// As with the note, a null totp is a legal value of the event but means "unchanged" to
// InternetAccountState::copyWith.
#define LOCKWREN_EVENT_FIELDS_editInternetAccountTotp(F) F(Text, elId) F(OptText, totp) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_moveInternetAccount(F) F(Text, elId) F(Text, parentID) F(Date, date)

// Connector accounts; the creation writes `accountData` after `date`.
#define LOCKWREN_EVENT_FIELDS_createConnectorAccount(F)                                              \
    F(Text, elId) F(Text, name) F(Text, url) F(Text, login) F(Text, pwd) F(OptText, note)             \
    F(Text, parentID) F(Date, date) F(ObjectList, accountData)
#define LOCKWREN_EVENT_FIELDS_deleteConnectorAccount(F) F(Text, elId)
// Name, note, account data and parent are all that later events can change in a connector account.
// No kind carries a new url, login or pwd for it, in line with ConnectorAccountState::copyWith,
// which keeps these three.
#define LOCKWREN_EVENT_FIELDS_editConnectorAccountName(F) F(Text, elId) F(Text, name) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editConnectorAccountNote(F) F(Text, elId) F(OptText, note) F(Date, date)
// Listed with NONE although it has elId and date, so selecting by EditionEvent passes over it.
#define LOCKWREN_EVENT_FIELDS_editConnectorAccountData(F)                                            \
    F(Text, elId) F(ObjectList, accountData) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_moveConnectorAccount(F) F(Text, elId) F(Text, parentID) F(Date, date)

// Folders.
#define LOCKWREN_EVENT_FIELDS_createFolder(F) F(Text, elId) F(Text, name) F(Text, parentID)
// Names only the folder. The elements it held are not listed, so any effect on them is for the
// handler to work out from its own state.
#define LOCKWREN_EVENT_FIELDS_deleteFolder(F) F(Text, elId)
// Carries the name alone; a change of parent is a separate moveFolder event.
#define LOCKWREN_EVENT_FIELDS_editFolder(F) F(Text, elId) F(Text, name) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_moveFolder(F) F(Text, elId) F(Text, parentID) F(Date, date)

// IBANs.
#define LOCKWREN_EVENT_FIELDS_createIban(F)                                                          \
    F(Text, elId) F(Text, ibanTitle) F(Text, ibanNumber) F(Text, bic) F(Text, holderName)
// IBANs have no parentID and no move kind, as they live outside the folders. Each of the four
// texts set at creation has an edit kind of its own.
#define LOCKWREN_EVENT_FIELDS_deleteIban(F) F(Text, elId)
#define LOCKWREN_EVENT_FIELDS_editIbanTitle(F) F(Text, elId) F(Text, ibanTitle) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editIbanNumber(F) F(Text, elId) F(Text, ibanNumber) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editIbanBic(F) F(Text, elId) F(Text, bic) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editIbanHolderName(F) F(Text, elId) F(Text, holderName) F(Date, date)

// Credit cards; the CVV edit writes `date` before `cvv`.
#define LOCKWREN_EVENT_FIELDS_createCreditCard(F)                                                    \
    F(Text, elId) F(Text, cardTitle) F(Text, cardNumber) F(Text, nameOnCard) F(Date, expiryDate)      \
    F(Text, postalCode) F(OptText, cvv)
// Cards too have neither parentID nor move kind. Each of the six fields that follow elId at
// creation has its own edit kind.
#define LOCKWREN_EVENT_FIELDS_deleteCreditCard(F) F(Text, elId)
#define LOCKWREN_EVENT_FIELDS_editCreditCardTitle(F) F(Text, elId) F(Text, cardTitle) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editCreditCardNumber(F) F(Text, elId) F(Text, cardNumber) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_editCreditCardNameOnCard(F) F(Text, elId) F(Text, nameOnCard) F(Date, date)
// Two dates of one type: expiryDate is the card's new value, and date is what EditionEvent::date()
// returns. Exchanging them would compile everywhere and silently mix up the two.
#define LOCKWREN_EVENT_FIELDS_editCreditCardExpiryDate(F) F(Text, elId) F(Date, expiryDate) F(Date, date)
// The order is part of the written form: the keys come out as elId, date, cvv and then "T". Moving
// cvv forward to match the other edits would change that text and the handler's arguments.
#define LOCKWREN_EVENT_FIELDS_editCreditCardCvv(F) F(Text, elId) F(Date, date) F(OptText, cvv)
#define LOCKWREN_EVENT_FIELDS_editCreditCardPostalCode(F) F(Text, elId) F(Text, postalCode) F(Date, date)

// Vault and devices; the removal names its device index "index".
#define LOCKWREN_EVENT_FIELDS_generatePasswordBackupKey(F) F(Text, passwordBackupKey)
// Devices are known by an integer index instead of an elId, so none of the device kinds can take
// the C, E or H list, even where they have a date.
#define LOCKWREN_EVENT_FIELDS_addDevice(F) F(Int, deviceIndex) F(Text, name) F(Text, appVersion) F(Date, date)
#define LOCKWREN_EVENT_FIELDS_updateMasterPassword(F) F(Int, deviceIndex) F(Text, masterPwd) F(Date, date)
// The field name is also the JSON key, so renaming it to deviceIndex for uniformity would keep
// events already written with "index" from being read as this kind.
#define LOCKWREN_EVENT_FIELDS_removeDevice(F) F(Int, index)

// Trusted contacts and their backups.
#define LOCKWREN_EVENT_FIELDS_addTrustedContact(F)                                                   \
    F(Text, contactRelationshipID) F(Text, name) F(Text, secretKey)
#define LOCKWREN_EVENT_FIELDS_editTrustedContactName(F) F(Text, contactRelationshipID) F(Text, name)
// Supplies the serverId, which addTrustedContact does not have; until this event a contact is
// known only by its contactRelationshipID, name and secretKey.
#define LOCKWREN_EVENT_FIELDS_confirmTrustedContact(F) F(Text, contactRelationshipID) F(Text, serverId)
#define LOCKWREN_EVENT_FIELDS_dropTrustedContact(F) F(Text, contactRelationshipID)
// This kind, its cancellation and the matching contact kinds have identical fields, so in JSON
// only "T" tells them apart.
#define LOCKWREN_EVENT_FIELDS_myDataBackup(F) F(Text, contactRelationshipID)
#define LOCKWREN_EVENT_FIELDS_cancelMyDataBackup(F) F(Text, contactRelationshipID)
#define LOCKWREN_EVENT_FIELDS_contactDataBackup(F) F(Text, contactRelationshipID)
#define LOCKWREN_EVENT_FIELDS_cancelContactDataBackup(F) F(Text, contactRelationshipID)
// Carries no key, unlike contactPasswordBackup, which brings a passwordBackupKey along with the
// relationship.
#define LOCKWREN_EVENT_FIELDS_myPasswordBackup(F) F(Text, contactRelationshipID)
#define LOCKWREN_EVENT_FIELDS_cancelMyPasswordBackup(F) F(Text, contactRelationshipID)
#define LOCKWREN_EVENT_FIELDS_contactPasswordBackup(F) F(Text, contactRelationshipID) F(Text, passwordBackupKey)
// Needs only the relationship to say which backup ends; contactRelationshipID is also the one
// field the P list requires.
#define LOCKWREN_EVENT_FIELDS_cancelContactPasswordBackup(F) F(Text, contactRelationshipID)

// Shared vaults.
#define LOCKWREN_EVENT_FIELDS_createSharedVault(F) F(Text, elId) F(Text, serverId) F(Text, secretKey)
// Deliberately expands to nothing: the kind has no fields, its handler takes no arguments and its
// JSON holds just "T". The empty definition must stay, because the generating code looks up a
// field list for each row.
#define LOCKWREN_EVENT_FIELDS_sharedVaultSetUniqueElement(F)
// No field says which shared vault is meant, here or in the recipient and ownership kinds, so that
// has to come from the log the event was read from.
#define LOCKWREN_EVENT_FIELDS_sharedVaultEditName(F) F(Text, name)
// Gives the recipient's serverId and name together with idx. The removal and both ownership kinds
// carry idx alone, so a reader must remember this pairing to know whom they concern.
#define LOCKWREN_EVENT_FIELDS_sharedVaultAddRecipient(F) F(Int, idx) F(Text, serverId) F(Text, name)
#define LOCKWREN_EVENT_FIELDS_sharedVaultRemoveRecipient(F) F(Int, idx)
#define LOCKWREN_EVENT_FIELDS_dropSharedVault(F) F(Text, elId)
#define LOCKWREN_EVENT_FIELDS_giveSharedVaultOwnership(F) F(Int, idx)
#define LOCKWREN_EVENT_FIELDS_removeSharedVaultOwnership(F) F(Int, idx)
// The one kind where elId is not the first field. Both fields are Text, so a handler written in
// the usual order would compile with the two identifiers exchanged.
#define LOCKWREN_EVENT_FIELDS_moveSharedVaultIntoFolder(F) F(Text, sharedVaultId) F(Text, elId)

// An event this build cannot read, held whole.
#define LOCKWREN_EVENT_FIELDS_unknownEvent(F) F(Object, content)
// clang-format on
