/*
 * Runs SQL scripts against the main database and keeps the facade's other calls thin. Each script
 * line is rewritten by TranslateDBScriptLine and executed inside one THalvexTransaction, which is
 * committed only after the last line succeeds. Script files are read whole and decoded by
 * scriptLines before they run, then deleted on success or renamed aside on failure. Database calls
 * reach HalvexDM through mainDM, and code-table look-ups go to MiscDM. Paths hang off the root
 * from HalvexGlobals, or off GetAppRoot while the globals are not set.
 */
#include "framework/core/unit/catalogue/unitHalvexMisc.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/dm/dmMisc.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>

THalvexMiscHelper *HalvexMiscHelper = nullptr;

namespace paths = halvex::platform::paths;

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Returns the index just past the run of letters, digits and '_' that starts at from, or from
// itself when that character is not one of them: for "ab c" from 0 it gives 2.
int wordEnd(const QString &text, int from)
{
    while (from < text.size() && isWordChar(text.at(from)))
        ++from;
    return from;
}

// Every database call of the helper goes through here, so a call made while HalvexDM is null
// raises EDatabaseError instead of dereferencing it.
THalvexDM &mainDM()
{
    if (!HalvexDM)
        throw EDatabaseError(QStringLiteral("database not open"));
    return *HalvexDM;
}

QString rootPath()
{
    return HalvexGlobals ? HalvexGlobals->RootPath : GetAppRoot();
}

// The length is passed explicitly, so the view does not need a terminating null.
QString pathText(std::string_view part)
{
    return QString::fromUtf8(part.data(), qsizetype(part.size()));
}

// Script files are UTF-8 when they decode as such, else GBK (the older servers' form).
QStringList scriptLines(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // hasError reports an invalid sequence anywhere in the buffer, so a single bad byte sends the
    // whole file to GBK.
    if (utf8.hasError())
        text = GbkDecode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Splitting on '\n' and then chopping a trailing '\r' gives the same lines for CRLF and LF
    // files. A final newline leaves an empty last line, which TryExecuteDBScript skips as blank.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

} // namespace

// One left-to-right pass copies quoted text, single non-word characters and whole words. Only
// whole words are compared, so "TRUEVALUE" or "IS_TRUE" stay as they are. Example: "EMPTY TABLE t
// WHERE f = 'TRUE'" becomes "DELETE FROM t WHERE f = 'TRUE'".
QString TranslateDBScriptLine(const QString &Line)
{
    QString out;
    out.reserve(Line.size());
    int i = 0;
    const int n = int(Line.size());
    while (i < n) {
        const QChar c = Line.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text (a doubled quote stays inside) is copied as it is.
            int j = i + 1;
            while (j < n) {
                if (Line.at(j) == c) {
                    if (j + 1 < n && Line.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote leaves j at n. mid clamps to the end of the line, so the rest
            // of the line is copied unchanged and i moves past the end.
            out += Line.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (!isWordChar(c)) {
            out += c;
            ++i;
            continue;
        }
        const int end = wordEnd(Line, i);
        const QString word = Line.mid(i, end - i);
        if (word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('1');
        } else if (word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('0');
        } else if (word.compare(QLatin1String("EMPTY"), Qt::CaseInsensitive) == 0) {
            int next = end;
            while (next < n && Line.at(next).isSpace())
                ++next;
            const int nextEnd = wordEnd(Line, next);
            // next > end demands at least one whitespace character between the words, so
            // "EMPTY(TABLE" is not rewritten. That whitespace is dropped along with TABLE. An
            // EMPTY that is not followed by TABLE is copied unchanged.
            if (next > end &&
                Line.mid(next, nextEnd - next).compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0) {
                out += QStringLiteral("DELETE FROM");
                i = nextEnd;
                continue;
            }
            out += word;
        } else {
            out += word;
        }
        i = end;
    }
    return out;
}

void THalvexMiscHelper::OpenDB()
{
    mainDM().OpenDB();
}

void THalvexMiscHelper::CloseDB()
{
    mainDM().CloseDB();
}

std::optional<int> THalvexMiscHelper::TryExecuteDBScript(const QStringList &Lines)
{
    // An empty list returns 0 before any transaction is opened.
    if (Lines.isEmpty())
        return 0;
    try {
        // Only what this call began is rolled back; a transaction of the caller stays the caller's.
        THalvexDM &dm = mainDM();
        THalvexTransaction transaction(dm);
        int total = 0;
        for (const QString &line : Lines) {
            if (line.trimmed().isEmpty())
                continue;
            // Blank lines are skipped before translation, and each Execute result adds to the
            // total.
            total += dm.Execute(TranslateDBScriptLine(line));
        }
        // Commit is reached only when every line has run. An exception from any line skips it and
        // lands in the catch, which logs the error and returns nullopt.
        transaction.Commit();
        return total;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("数据库脚本执行失败：") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

int THalvexMiscHelper::ExecuteDBScript(const QStringList &Lines)
{
    return TryExecuteDBScript(Lines).value_or(0);
}

TDBScriptUpdateResult THalvexMiscHelper::ExecuteDBScriptUpdate()
{
    return ExecuteDBScriptFile(rootPath() + pathText(paths::kRootDbUpdateScript));
}

TDBScriptUpdateResult THalvexMiscHelper::ExecuteDBScriptFile(const QString &script)
{
    // A missing file gives NoScript, and an unreadable one throws, so in both cases the file stays
    // where it was.
    if (!QFileInfo::exists(script))
        return TDBScriptUpdateResult::NoScript;
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("无法读取文件：%1（%2）").arg(script, file.errorString()));
    const QStringList lines = scriptLines(file.readAll());
    file.close();
    // The optional tests true whenever it holds a value, so a script that changed 0 rows still
    // counts as Done and is deleted.
    if (TryExecuteDBScript(lines)) {
        QFile::remove(script);
        return TDBScriptUpdateResult::Done;
    }
    // Kept for whoever looks into the failure; the next start does not run it again.
    const QString kept = script + pathText(paths::kFailedScriptSuffix);
    // rename(2): replaces a copy kept from an earlier failure (QFile::rename refuses an existing name).
    if (std::rename(QFile::encodeName(script).constData(), QFile::encodeName(kept).constData()) != 0)
        LogError(QStringLiteral("无法保留失败的数据库脚本：") + script);
    LogError(QStringLiteral("数据库升级脚本执行失败，已保留为：") + kept);
    return TDBScriptUpdateResult::Failed;
}

QMap<QString, QString> THalvexMiscHelper::PrepareCodeTable(const QString &Name)
{
    return MiscDM->PrepareCodeTable(Name);
}

std::unique_ptr<THalvexList> THalvexMiscHelper::PrepareCodeTableToList(const QString &Name)
{
    return MiscDM->PrepareCodeTableToList(Name);
}

QString THalvexMiscHelper::QueryCategoryLabel(const QString &Category)
{
    return MiscDM->QueryCategoryLabel(Category);
}

QString THalvexMiscHelper::QueryCodeLabel(const QString &Code)
{
    return MiscDM->QueryCodeLabel(Code);
}

bool THalvexMiscHelper::UpdateHalvexLoader()
{
    // The loader path is the root, the bin folder and the program name. The new copy's path is the
    // same with the new-program suffix appended.
    const QString loader = rootPath() + pathText(paths::kBinDir) + pathText(paths::kLoaderProgram);
    const QString newCopy = loader + pathText(paths::kNewProgramSuffix);
    if (!QFileInfo::exists(newCopy))
        return false;
    // The new copy takes the old program's permissions, so it stays runnable.
    if (QFileInfo::exists(loader))
        QFile::setPermissions(newCopy, QFile::permissions(loader));
    // rename(2): the old program is replaced in one step, never missing (QFile::rename would refuse it).
    if (std::rename(QFile::encodeName(newCopy).constData(), QFile::encodeName(loader).constData()) != 0) {
        LogError(QStringLiteral("无法替换加载程序：") + loader);
        return false;
    }
    return true;
}

// The global-scope qualifier is needed here: without it the name would resolve to this member, and
// the call would recurse into itself.
void THalvexMiscHelper::LoadBplPackages(const QString &Packages)
{
    ::LoadBplPackages(Packages);
}
