// A build without a settings store: every use of a key fails clearly.
#include "Cregistry.h"

#include "Cunavailable.h"

namespace tova {

// Nothing is stored, so the implementation holds no state.
struct TRegistry::Impl {};

// The implementation pointer is still allocated, so it is never null in this build either.
TRegistry::TRegistry() : d(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() = default;

// Opening a key throws rather than returning false, so a caller that only checks the result still
// sees that no settings store exists.
bool TRegistry::openKey(const QString&, bool) { throwUnavailable("settings store"); }
// Closing does nothing and does not throw, because no key can ever have been opened.
void TRegistry::closeKey() {}
// The path is always empty, matching a registry with no key open.
QString TRegistry::currentPath() const { return QString(); }
// Queries throw too, instead of reporting an absent value, so a missing store is never mistaken
// for an empty key.
bool TRegistry::valueExists(const QString&) { throwUnavailable("settings store"); }
TRegDataType TRegistry::getDataType(const QString&) { throwUnavailable("settings store"); }
int TRegistry::getDataSize(const QString&) { throwUnavailable("settings store"); }
qint32 TRegistry::readInteger(const QString&) { throwUnavailable("settings store"); }
bool TRegistry::readBool(const QString&) { throwUnavailable("settings store"); }
double TRegistry::readFloat(const QString&) { throwUnavailable("settings store"); }
double TRegistry::readDateTime(const QString&) { throwUnavailable("settings store"); }
QString TRegistry::readString(const QString&) { throwUnavailable("settings store"); }
int TRegistry::readBinaryData(const QString&, void*, int) { throwUnavailable("settings store"); }
void TRegistry::writeInteger(const QString&, qint32) { throwUnavailable("settings store"); }
void TRegistry::writeBool(const QString&, bool) { throwUnavailable("settings store"); }
void TRegistry::writeFloat(const QString&, double) { throwUnavailable("settings store"); }
void TRegistry::writeDateTime(const QString&, double) { throwUnavailable("settings store"); }
void TRegistry::writeString(const QString&, const QString&) { throwUnavailable("settings store"); }
void TRegistry::writeBinaryData(const QString&, const void*, int) { throwUnavailable("settings store"); }
bool TRegistry::deleteValue(const QString&) { throwUnavailable("settings store"); }
bool TRegistry::deleteKey(const QString&) { throwUnavailable("settings store"); }
bool TRegistry::keyExists(const QString&) { throwUnavailable("settings store"); }
// Listing the value names throws as well, rather than returning an empty list.
QStringList TRegistry::getValueNames() { throwUnavailable("settings store"); }

} // namespace tova
