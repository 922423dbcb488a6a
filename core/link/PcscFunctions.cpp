/*
 * Fills the table with lambdas that forward to pcsc-lite and supply the arguments the table's
 * signatures leave out; status codes are passed back unchanged.
 */
#include "link/PcscFunctions.h"

SPcscFunctions SystemPcscFunctions()
{
    SPcscFunctions functions;
    functions.EstablishContext = [](DWORD scope, LPSCARDCONTEXT context) {
        // PC/SC reserves the two middle parameters, so they are null.
        return SCardEstablishContext(scope, nullptr, nullptr, context);
    };
    functions.ReleaseContext = [](SCARDCONTEXT context) { return SCardReleaseContext(context); };
    functions.ListReaders = [](SCARDCONTEXT context, LPSTR readers, LPDWORD length) {
        // The null group means readers of all groups. The names come back one after another, each
        // ended by a zero, with one more zero after the last.
        return SCardListReaders(context, nullptr, readers, length);
    };
    functions.Connect = [](SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD preferred, LPSCARDHANDLE card,
                           LPDWORD active) { return SCardConnect(context, reader, share, preferred, card, active); };
    functions.Reconnect = [](SCARDHANDLE card, DWORD share, DWORD preferred, DWORD initialization, LPDWORD active) {
        return SCardReconnect(card, share, preferred, initialization, active);
    };
    functions.Disconnect = [](SCARDHANDLE card, DWORD disposition) { return SCardDisconnect(card, disposition); };
    functions.Status = [](SCARDHANDLE card, LPSTR name, LPDWORD nameLength, LPDWORD state, LPDWORD protocol,
                          LPBYTE atr, LPDWORD atrLength) {
        return SCardStatus(card, name, nameLength, state, protocol, atr, atrLength);
    };
    functions.Transmit = [](SCARDHANDLE card, const SCARD_IO_REQUEST* header, LPCBYTE send, DWORD sendLength,
                            LPBYTE receive, LPDWORD receiveLength) {
        // The null stands for the receive header, so the caller gets the reply bytes but no
        // protocol information with them.
        return SCardTransmit(card, header, send, sendLength, nullptr, receive, receiveLength);
    };
    return functions;
}
