#include "platform/qt/HalvexSound.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#include <atomic>

namespace {

std::atomic<IHalvexSoundPlayer *> g_player{nullptr};

void logWarning(const QString &text)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning, text.toStdString());
}

} // namespace

IHalvexSoundPlayer::~IHalvexSoundPlayer() = default;

bool SoundFileReadable(const QString &FileName)
{
    const QFileInfo info(FileName);
    if (FileName.trimmed().isEmpty() || !info.isFile() || !info.isReadable()) {
        logWarning(QStringLiteral("Sound file missing or unreadable: %1").arg(FileName));
        return false;
    }
    return true;
}

struct THalvexSoundEffectPlayer::Impl
{
    // Made on first use, in the main thread that plays, as a child of the application object, so
    // that it never outlives the application (the default player is a static).
    QPointer<QSoundEffect> Effect;
};

THalvexSoundEffectPlayer::THalvexSoundEffectPlayer() : FImpl(new Impl) {}

THalvexSoundEffectPlayer::~THalvexSoundEffectPlayer()
{
    delete FImpl->Effect.data();
    delete FImpl;
}

bool THalvexSoundEffectPlayer::Play(const QString &FileName)
{
    if (!SoundFileReadable(FileName))
        return false;
    if (!FImpl->Effect) {
        FImpl->Effect = new QSoundEffect(QCoreApplication::instance());
        QSoundEffect *effect = FImpl->Effect.data();
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
            if (effect->status() == QSoundEffect::Error)
                logWarning(
                    QStringLiteral("Sound file cannot be played: %1").arg(effect->source().toLocalFile()));
        });
        // Playing starts once the file is loaded; a sound asked for before that plays then.
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
            if (effect->status() == QSoundEffect::Ready && effect->property("pending").toBool()) {
                effect->setProperty("pending", false);
                effect->play();
            }
        });
    }
    QSoundEffect *effect = FImpl->Effect.data();
    const QUrl url = QUrl::fromLocalFile(FileName);
    if (effect->source() == url && effect->status() == QSoundEffect::Ready) {
        effect->play();
    } else {
        effect->setProperty("pending", true);
        effect->setSource(url);
    }
    return true;
}

namespace {
IHalvexSoundPlayer &defaultPlayer()
{
    static THalvexSoundEffectPlayer systemPlayer;
    return systemPlayer;
}
} // namespace

IHalvexSoundPlayer &SoundPlayer()
{
    IHalvexSoundPlayer *current = g_player.load();
    return current ? *current : defaultPlayer();
}

IHalvexSoundPlayer *SetSoundPlayer(IHalvexSoundPlayer *Player)
{
    IHalvexSoundPlayer *previous = g_player.exchange(Player);
    return previous ? previous : &defaultPlayer();
}
