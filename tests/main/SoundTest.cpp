/*
 * Drives the alert-sound logic of THalvexIMAlter and its settings frame THalvexIMAlterFrame
 * against a real root folder and database, with playback captured by RecordingSoundPlayer instead
 * of a device. Each test sets global config values, calls the alter or the frame, and then reads
 * back one of three things: what was queued for playback, what the frame's table shows, or which
 * SystemConfig rows an update touched. Other tests cover GetSoundName and one real playback
 * through THalvexSoundEffectPlayer.
 */
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/sounds/frameHalvexIMAlter.h"
#include "framework/main/sounds/unitHalvexIMAlter.h"
#include "platform/qt/HalvexSoundEffect.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/RecordingSoundPlayer.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// A real root and database; the sound folder holds chat.wav.
class AlertSounds : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { halvex::test::StartSuitePackages(); }
    static void TearDownTestSuite() { halvex::test::StopSuitePackages(); }

    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // The folder path ends in '/', so the expected paths in the cases are built as sound plus
        // a relative name, e.g. sound + "sub/deep.wav".
        sound = db->rootPath() + QStringLiteral("sound/");
        // The file holds just "RIFF". The cases depend on it existing under the sound folder,
        // because a name with no file there, such as "gone.wav", plays nothing.
        writeFile((sound + QStringLiteral("chat.wav")).toStdString(), "RIFF");
        set(ConfigKeyName("SYSTEM.ALERTSOUNDIMPATH"), QStringLiteral("chat.wav"));
    }
    void set(const THalvexConfigKeyName &key, const QString &value)
    {
        HalvexSystemConfig->SetGlobalValue(key, value);
    }
    QString get(const THalvexConfigKeyName &key) { return HalvexSystemConfig->GetGlobalValue(key); }
    // What the queued playback played.
    QStringList played()
    {
        // Playback is queued, so posted events are delivered first. Without this the list would
        // still be empty right after the call that queued a sound.
        QCoreApplication::sendPostedEvents();
        return player.played;
    }

    std::unique_ptr<TestDatabase> db;
    QString sound;
    RecordingSoundPlayer player;
    ScriptedPresenter presenter;
    THalvexIMAlter alter;
};

} // namespace

TEST_F(AlertSounds, OnlyExactOnesOnBothSwitchesPlay)
{
    struct Case
    {
        const char *master;
        const char *entry;
        bool plays;
        bool shownOn; // the settings table's master state
    };
    // Only "1" on both switches plays. The table's master state is off only for "0", so a master
    // of "TRUE" counts as on there but still plays nothing, and an entry of "TRUE" plays nothing
    // either.
    const Case cases[] = {
        {"1", "1", true, true},  {"TRUE", "1", false, true}, {"0", "1", false, false},
        {"1", "0", false, true}, {"1", "TRUE", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.master) + "/" + c.entry);
        player.played.clear();
        set(kAlertSoundActiveKey, QLatin1String(c.master));
        set(ConfigKeyName("SYSTEM.ALERTSOUNDIMACTIVE"), QLatin1String(c.entry));
        alter.GetSoundAlter(ConfigKeyName("SYSTEM.ALERTSOUNDIMACTIVE"),
                            ConfigKeyName("SYSTEM.ALERTSOUNDIMPATH"));
        EXPECT_EQ(played(), c.plays ? QStringList{sound + QStringLiteral("chat.wav")} : QStringList());
        // Reloads from the values just set, so AlterSoundActive reflects this case's master switch
        // rather than an earlier one.
        alter.LoadIMAlterConfig();
        EXPECT_EQ(alter.AlterSoundActive(), c.shownOn);
    }
}

TEST_F(AlertSounds, FilesResolveUnderTheSoundFolderAndMissingOnesPlayNothingQuietly)
{
    TempDir elsewhere;
    const QString absolute = QString::fromStdString((elsewhere.path() / "ring.wav").string());
    writeFile(absolute.toStdString(), "RIFF");
    writeFile((sound + QStringLiteral("sub/deep.wav")).toStdString(), "RIFF");
    struct Case
    {
        const char *name;
        QString value;
        QString plays; // empty: nothing plays and the call gives false
    };
    // Backslashes become '/' under the sound folder and an absolute path is used as it is. A blank
    // value, a path climbing out with "..", a drive-letter path or a name with no file resolve to
    // nothing.
    const Case cases[] = {
        {"bare name", QStringLiteral("chat.wav"), sound + QStringLiteral("chat.wav")},
        {"Windows separators", QStringLiteral("sub\\deep.wav"), sound + QStringLiteral("sub/deep.wav")},
        {"absolute path", absolute, absolute},
        {"missing file", QStringLiteral("gone.wav"), {}},
        {"blank", QStringLiteral("  "), {}},
        {"out of the folder", QStringLiteral("../data/halvex.deploy"), {}},
        {"drive letter", QStringLiteral("C:\\Windows\\Media\\ding.wav"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player.played.clear();
        // The call returns true exactly when a file was queued, so each failing case checks both
        // false and an empty list.
        EXPECT_EQ(alter.PlayAlter2(c.value), !c.plays.isEmpty());
        EXPECT_EQ(played(), c.plays.isEmpty() ? QStringList() : QStringList{c.plays});
    }
    // Across all seven cases, the four failures included, no message box is shown.
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(AlertSounds, SavingWritesOnlyTheChangedRows)
{
    db->exec(QStringLiteral("CREATE TEMP TABLE writes (Name TEXT)"));
    // Every update of a SystemConfig row logs its Category.Name into the temporary table, so the
    // test sees which rows a save wrote, not only the final values.
    db->exec(QStringLiteral("CREATE TEMP TRIGGER logWrites AFTER UPDATE ON main.SystemConfig "
                            "BEGIN INSERT INTO writes VALUES (new.Category || '.' || new.Name); END"));
    // Reads the logged names in write order by rowid, one row per query, then empties the log so
    // the next call sees only later writes.
    const auto writes = [&] {
        QStringList names;
        const int n = db->scalar(QStringLiteral("SELECT count(*) FROM writes")).toInt();
        for (int i = 0; i < n; ++i)
            names.append(
                db->scalar(QStringLiteral("SELECT Name FROM writes ORDER BY rowid LIMIT 1 OFFSET ?"), {i})
                    .toString());
        db->exec(QStringLiteral("DELETE FROM writes"));
        return names;
    };
    set(kAlertSoundActiveKey, QStringLiteral("1"));
    set(ConfigKeyName("SYSTEM.ALERTSOUNDDEFAULTACTIVE"), QStringLiteral("1"));
    set(ConfigKeyName("SYSTEM.ALERTSOUNDIMPATH"), sound + QStringLiteral("chat.wav"));
    // Drains the writes made by the three set calls above, so the first save starts from an empty
    // log.
    writes();

    THalvexIMAlterFrame frame(nullptr, &alter);
    QTableWidget *grid = frame.gridSoundTableView;
    ASSERT_EQ(grid->rowCount(),
              2); // system and chat; the chat room never, online service not in this edition
    // The stored value is a full path under the sound folder, yet row 1 shows only the name.
    EXPECT_EQ(grid->item(1, THalvexIMAlterFrame::colFile)->text(), QStringLiteral("chat.wav"));
    frame.SaveSoundConfig();
    EXPECT_EQ(writes(), QStringList());

    grid->setCurrentCell(0, THalvexIMAlterFrame::colState);
    frame.ChangeState();
    // Row 0 was on, since SYSTEM.ALERTSOUNDDEFAULTACTIVE was "1". One toggle shows it off.
    EXPECT_EQ(grid->item(0, THalvexIMAlterFrame::colState)->text(), QStringLiteral("关闭"));
    grid->setCurrentCell(1, THalvexIMAlterFrame::colFile);
    frame.ChooseFile(QStringLiteral("/opt/sounds/other.wav"));
    frame.SaveSoundConfig();
    // Only the two changed rows are written, in this order. The master switch, left untouched, is
    // not.
    EXPECT_EQ(writes(), (QStringList{QStringLiteral("SYSTEM.ALERTSOUNDDEFAULTACTIVE"),
                                     QStringLiteral("SYSTEM.ALERTSOUNDIMPATH")}));
    EXPECT_EQ(get(ConfigKeyName("SYSTEM.ALERTSOUNDDEFAULTACTIVE")), QStringLiteral("0"));
    EXPECT_EQ(get(ConfigKeyName("SYSTEM.ALERTSOUNDIMPATH")), QStringLiteral("/opt/sounds/other.wav"));

    // Silenced: states do not toggle, and only the master switch is written.
    frame.LoadSoundConfig();
    // Checking this box is the silenced state: the save below stores "0" under the master key.
    frame.chkSoundActive->setChecked(true);
    grid->setCurrentCell(0, THalvexIMAlterFrame::colState);
    frame.ChangeState();
    EXPECT_EQ(grid->item(0, THalvexIMAlterFrame::colState)->text(), QStringLiteral("关闭"));
    frame.SaveSoundConfig();
    EXPECT_EQ(writes(), QStringList{QStringLiteral("SYSTEM.ALERTSOUNDACTIVE")});
    EXPECT_EQ(get(kAlertSoundActiveKey), QStringLiteral("0"));

    // A bare name chosen is stored below the sound folder.
    frame.LoadSoundConfig();
    grid->setCurrentCell(0, THalvexIMAlterFrame::colFile);
    frame.ChooseFile(sound + QStringLiteral("chat.wav"));
    // A file chosen inside the sound folder shows as its bare name but is saved as the full path.
    EXPECT_EQ(grid->item(0, THalvexIMAlterFrame::colFile)->text(), QStringLiteral("chat.wav"));
    frame.SaveSoundConfig();
    EXPECT_EQ(get(ConfigKeyName("SYSTEM.ALERTSOUNDDEFAULTPATH")), sound + QStringLiteral("chat.wav"));
}

TEST_F(AlertSounds, TheOnlineServiceRowShowsInItsEditionOnly)
{
    set(kOnlineServiceEditionKey, QStringLiteral("GD"));
    set(ConfigKeyName("SYSTEM.HALVEXMAINVERSIONNAME"), QStringLiteral("GD"));
    // Both keys are set to the same edition and the global config is reloaded, so the frame built
    // next sees them.
    HalvexSystemConfig->LoadGlobalConfig();
    THalvexIMAlterFrame frame(nullptr, &alter);
    ASSERT_EQ(frame.gridSoundTableView->rowCount(), 3);
    // Row index and entry number differ: the third row is entry 3, not 2.
    EXPECT_EQ(frame.EntryOfRow(2), 3);
    EXPECT_EQ(frame.gridSoundTableView->item(2, 0)->text(), QStringLiteral("在线客服消息"));
    set(ConfigKeyName("SYSTEM.HALVEXMAINVERSIONNAME"), QStringLiteral("SH"));
    HalvexSystemConfig->LoadGlobalConfig();
    // After switching the version to another edition and reloading, the same frame rebuilds its
    // rows without the online-service row.
    frame.LoadSoundConfig();
    EXPECT_EQ(frame.gridSoundTableView->rowCount(), 2);
}

// The text after the last separator, whatever its length; a text without one is whole.
TEST(AlertSoundName, IsTheTextAfterTheLastSeparator)
{
    struct Case
    {
        const char *separator, *text, *name;
    };
    // A trailing separator leaves an empty name and an empty text gives an empty name. A
    // multi-character separator such as "::" works as one separator.
    const Case cases[] = {
        {"\\", "sound\\im\\msg.wav", "msg.wav"},
        {"/", "sound/im/消息.wav", "消息.wav"},
        {"::", "a::b::c", "c"},
        {"\\", "msg.wav", "msg.wav"},
        {"\\", "sound\\", ""},
        {"\\", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(THalvexIMAlter::GetSoundName(QString::fromUtf8(c.separator), QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.name))
            << c.text;
}

// The one test of real output: it needs an audio device, which CI does not have.
TEST(SoundPlayer, PlaysAWaveFileOnARealDevice)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output";
    TempDir dir;
    // 0.1 s of silence, 8 kHz mono 8-bit PCM.
    std::string wav = "RIFF";
    const auto le32 = [](std::string &s, quint32 v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xff));
    };
    const quint32 samples = 800;
    // The RIFF size counts everything after its own field: 4 for "WAVE", 8 + 16 for the fmt chunk
    // and 8 + samples for the data chunk, i.e. 36 + 800 here.
    le32(wav, 36 + samples);
    wav += "WAVEfmt ";
    le32(wav, 16);
    wav += std::string("\x01\x00\x01\x00", 4);
    le32(wav, 8000);
    le32(wav, 8000);
    wav += std::string("\x01\x00\x08\x00", 4);
    wav += "data";
    le32(wav, samples);
    // 800 bytes of 0x80, the mid value of unsigned 8-bit PCM, i.e. silence. 800 samples at 8000 Hz
    // gives the 0.1 s.
    wav += std::string(samples, char(0x80));
    const auto file = dir.path() / "silence.wav";
    writeFile(file, wav);
    THalvexSoundEffectPlayer real;
    EXPECT_TRUE(real.Play(QString::fromStdString(file.string())));
    EXPECT_FALSE(real.Play(QString::fromStdString((dir.path() / "none.wav").string())));
}
