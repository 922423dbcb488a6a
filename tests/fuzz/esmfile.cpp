// Decodes arbitrary bytes as a download file and renders the report.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "decoder/DriverCardFixture.h"
#include "VuByteBuilder.h"

namespace {

// Opening with WriteOnly truncates, so an existing seed of that name is replaced. When the open
// fails, for example because the folder does not exist, the seed is left out without a message.
void writeSeed(const QString& folder, const QString& name, const QByteArray& bytes) {
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Doubtful code pages are logged as debug output; it would only slow the run.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

// The quiet handler goes in before the environment check, so it also covers runs that write no
// seeds.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(quiet);
    const char* folder = std::getenv("ZOLVEX_WRITE_SEEDS");
    if (!folder) return 0;
    const QString seeds = QString::fromLocal8Bit(folder);
    const QByteArray card = fixture::driverCardFile();
    writeSeed(seeds, "driver-card.ddd", card);
    writeSeed(seeds, "vehicle-unit.ddd", fixture::vehicleUnitFile());
    writeSeed(seeds, "signed-identification.ddd", fixture::cardBlock(
        0x0520, fixture::identification(0x0D, "DF1", "KBA", 1, 2, 3, fixture::name("A", "B"), QByteArray(4, '\x19'), "de"),
        true));
    writeSeed(seeds, "vu-unknown.ddd", ByteBuilder().u8(0x76).u8(0x06).raw(card.left(64)));
    // A whole block followed by just the bytes 05 20, so the data breaks off right after them.
    writeSeed(seeds, "tail.ddd", ByteBuilder().raw(fixture::cardBlock(0x0601, "abc")).u8(0x05).u8(0x20));
    return 0;
}

// No result is checked: an input counts as a finding only if decoding or rendering crashes or
// trips a sanitizer. The array is a copy, so the fuzzer's buffer stays untouched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ESMFile file(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    HtmlReporter report;
    report << file;
    report.renderReport();
    return 0;
}
