/*
 * Decodes a 7-byte authorisation, made of a 6-byte application id and an equipment type, and
 * reports it. The id stays raw bytes; the type is looked up as text when printed.
 */
#include "certificates/CertificateHolderAuthorization.h"

#include "frame/FieldReaders.h"
#include "frame/Reporter.h"
#include "types/formatStrings.h"

CertificateHolderAuthorization::CertificateHolderAuthorization(const DataPointer& start)
    : DataType(start), tachographApplicationId(start, 6), equipmentType(readBigEndianInt1(start + 6)) {}

// 6 + 1 bytes, as read by the constructor.
int CertificateHolderAuthorization::size() const { return 7; }

QString CertificateHolderAuthorization::className() const { return "CertificateHolderAuthorization"; }

void CertificateHolderAuthorization::printOn(Reporter& report) const {
    report.tagValuePair(tr("tachographApplicationId"), tachographApplicationId.toString());
    report.tagValuePair(tr("equipmentType"), formatStrings::equipmentType(equipmentType));
}
