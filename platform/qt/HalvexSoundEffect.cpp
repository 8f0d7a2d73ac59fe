#include "platform/qt/HalvexSoundEffect.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#include <QVariant>

namespace {

void logWarning(const QString &text)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning, text.toStdString());
}

} // namespace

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
