/*
 * Keeps the exports a user is still owed in a small text file and brings them back from it.
 * MissedExportsText and ParseMissedExports mirror each other: a header, one line of eight
 * tab-separated fields for each row, and a closing line with the row count. WriteMissedExports
 * puts that text in a temporary and renames it over the file, while ReadMissedExports tells a
 * missing file from an unreadable or damaged one. Temporaries and files set aside share a dotted
 * prefix and differ in what follows it.
 */
#include "missedexports.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "model/DataFolder.h"
#include "platform/Files.h"

namespace
{
const QByteArray HEADER = "Zolvex Tacho missed auto-exports 1";

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

std::string FolderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

bool ReadFlag(const QByteArray& field, bool& flag)
{
    if (field != "0" && field != "1")
        return false;
    flag = field == "1";
    return true;
}

// A leading dot: no user's own file starts so, whatever the user's name.
std::string TemporaryPrefix(const std::string& file)
{
    // The file must come with its folder: the name is taken from just past the slash.
    // "/data/Database/MissedExports_ann" gives "/data/Database/.MissedExports_ann.".
    const std::string folder = FolderOf(file);
    return JoinPath(folder, "." + file.substr(folder.size() + 1) + ".");
}

QByteArray PathField(const QString& path)
{
    // A tab or line break in a path becomes %09 or %0A, so it cannot split a field or a row.
    return QFile::encodeName(path).toPercentEncoding();
}
} // namespace

MissedExport OwedAsOne(const MissedExport& earlier, const MissedExport& later)
{
    // The row, its path and its unreadable folder come from later; only trigger and options are
    // worked out from both.
    MissedExport owed = later;
    if (!earlier.trigger.isValid() || !later.trigger.isValid())
        return owed;
    const bool earlierFirst = earlier.trigger <= later.trigger;
    const MissedExport& first = earlierFirst ? earlier : later;
    const MissedExport& second = earlierFirst ? later : earlier;
    owed.trigger = first.trigger;
    owed.options = first.options;
    if (!first.options.timeLimit)
        return owed;
    if (!second.options.timeLimit)
    {
        owed.options.timeLimit = false;
        return owed;
    }
    // The limit reaching further back wins, its time and days taken together. The 10th with 5 days
    // reaches the 5th, the 12th with 10 days reaches the 2nd: the 12th and 10 days are kept, while
    // the name order stays that of the 10th.
    if (second.trigger.addDays(-second.options.timeLimitDays) < first.trigger.addDays(-first.options.timeLimitDays))
    {
        owed.trigger = second.trigger;
        owed.options.timeLimitDays = second.options.timeLimitDays;
    }
    return owed;
}

std::string MissedExportsFile(const std::string& user)
{
    if (!IsSinglePathComponent(user))
        return std::string();
    return JoinPath(JoinPath(GetDataFolder(), "Database"), "MissedExports_" + user);
}

QByteArray MissedExportsText(const std::vector<MissedExport>& rows)
{
    QByteArray text = HEADER + "\n";
    for (const MissedExport& row : rows)
    {
        const QList<QByteArray> fields{row.vehicle ? "V" : "D", QByteArray::number(row.id),
            QByteArray::number(row.trigger.toSecsSinceEpoch()), row.options.fileDateFirst ? "1" : "0",
            row.options.timeLimit ? "1" : "0", QByteArray::number(row.options.timeLimitDays), PathField(row.path),
            PathField(row.unreadableFolder)};
        text += fields.join('\t') + "\n";
    }
    // A file cut short reads as damaged, not as fewer rows.
    text += "end\t" + QByteArray::number(qsizetype(rows.size())) + "\n";
    return text;
}

namespace
{
bool ParseRows(const QByteArray& text, std::vector<MissedExport>& rows)
{
    if (!text.endsWith('\n'))
        return false;
    // The last line break comes off first, else the split would end in an empty line instead of
    // the closing one.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    if (lines.size() < 2 || lines.first() != HEADER)
        return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
    {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 8 || (fields[0] != "V" && fields[0] != "D"))
            return false;
        MissedExport row;
        row.vehicle = fields[0] == "V";
        bool idRead = false, timeRead = false, daysRead = false;
        row.id = fields[1].toInt(&idRead, 10);
        const qint64 seconds = fields[2].toLongLong(&timeRead, 10);
        row.options.timeLimitDays = fields[5].toInt(&daysRead, 10);
        // A row without an export folder is refused; the unreadable folder in the last field may
        // be empty.
        if (!idRead || !timeRead || !daysRead || row.options.timeLimitDays < 0 || fields[6].isEmpty() ||
            !ReadFlag(fields[3], row.options.fileDateFirst) || !ReadFlag(fields[4], row.options.timeLimit))
            return false;
        row.trigger = QDateTime::fromSecsSinceEpoch(seconds);
        row.path = QFile::decodeName(QByteArray::fromPercentEncoding(fields[6]));
        row.unreadableFolder = QFile::decodeName(QByteArray::fromPercentEncoding(fields[7]));
        rows.push_back(row);
    }
    const QList<QByteArray> end = lines.last().split('\t');
    bool countRead = false;
    return end.size() == 2 && end[0] == "end" && end[1].toLongLong(&countRead, 10) == qint64(rows.size()) &&
        countRead;
}
} // namespace

bool ParseMissedExports(const QByteArray& text, std::vector<MissedExport>& rows)
{
    // ParseRows compares the closing count with rows.size(), so rows left in from before would
    // make a good text read as damaged.
    rows.clear();
    // A damaged text gives no rows at all.
    if (ParseRows(text, rows))
        return true;
    rows.clear();
    return false;
}

MissedExportsRead ReadMissedExports(const std::string& file)
{
    MissedExportsRead read;
    std::string content;
    if (!ReadWholeFile(file, content))
    {
        if (errno != ENOENT)
            read.problem = ErrorText(errno);
        return read;
    }
    if (!ParseMissedExports(QByteArray::fromStdString(content), read.rows))
    {
        read.problem = "the file is damaged";
        read.damaged = true;
    }
    return read;
}

std::string WriteMissedExports(const std::string& file, const std::vector<MissedExport>& rows)
{
    const std::string folder = FolderOf(file);
    if (rows.empty())
    {
        if (!DeleteFilePath(file) && errno != ENOENT)
            return ErrorText(errno);
        return SyncFolder(folder) ? std::string() : ErrorText(errno);
    }
    // The store makes the folder; the file may come first.
    if (!PathIsFolder(folder))
    {
        // The parent comes first. The results are not looked at: if the folder is still not there,
        // the open below fails and gives the reason.
        CreateOneFolder(FolderOf(folder));
        CreateOneFolder(folder);
    }
    const std::string temporary = TemporaryPrefix(file) + std::to_string(::getpid()) + ".new";
    const QByteArray text = MissedExportsText(rows);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return ErrorText(errno);
    // Synced before the rename, so that a power cut cannot leave the file's name on text that
    // never reached the disk.
    bool written = WriteAllToDescriptor(fd, text.constData(), size_t(text.size())) && ::fsync(fd) == 0;
    // Taken before close and unlink, which may set errno anew; the first error is the one told.
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written)
    {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0)
    {
        written = false;
        error = errno;
    }
    if (!written)
    {
        ::unlink(temporary.c_str());
        return ErrorText(error);
    }
    return SyncFolder(folder) ? std::string() : ErrorText(errno);
}

void RemoveMissedExportsLeftovers(const std::string& file)
{
    const std::string folder = FolderOf(file);
    const std::string start = TemporaryPrefix(file).substr(folder.size() + 1);
    for (const std::string& name : ListFolder(folder, ".*.new"))
    {
        // The 4 is the length of ".new"; at least one character must stand before it, so the pid
        // below is never empty.
        if (name.size() <= start.size() + 4 || name.compare(0, start.size(), start) != 0)
            continue;
        const std::string pid = name.substr(start.size(), name.size() - start.size() - 4);
        // Digits alone mark a temporary of this file. For the user "ann", "4711" is removed, but
        // "b.4711", left by a user "ann.b", stays.
        if (pid.find_first_not_of("0123456789") == std::string::npos)
            DeleteFilePath(JoinPath(folder, name));
    }
}

std::string SetAsideMissedExports(const std::string& file)
{
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")).toStdString();
    // Only a taken name leads to another try: the stamp alone first, then with "-1" up to "-99".
    // Other errors would come back the same, so they end the loop.
    for (int n = 0; n < 100; ++n)
    {
        // Dotted as the temporaries are, so no user's own file can replace it.
        const std::string aside =
            TemporaryPrefix(file) + "unreadable-" + stamp + (n ? "-" + std::to_string(n) : std::string());
        if (MoveWithoutReplacing(file, aside))
            return aside;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}
