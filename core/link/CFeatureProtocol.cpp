/*
 * Holds the channel for derived protocols and ignores raw bytes unless they override that.
 */
#include "link/CFeatureProtocol.h"

ZOLVEX_DEFINE_ALLOC(CFeatureProtocol)

CFeatureProtocol::CFeatureProtocol(CCommunicator* channel) : mCommunicator(channel) {}

CFeatureProtocol::~CFeatureProtocol() {}

void CFeatureProtocol::OnRawBytesRead(char*, int) {}

void CFeatureProtocol::OnRawBytesSent(char*, int) {}
