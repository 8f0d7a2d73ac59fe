/*
 * Exercises the named class registry. ScopedClassRegistration and THalvexClassRegistrar add a
 * factory under a name for the length of a scope. CreateHalvexObject and CreateHalvexObjectAs
 * build instances by that name, and HalvexClasses() answers lookups. The tests expect names to
 * match regardless of case, and a later registration under the same name to shadow an earlier one
 * until its scope ends. They also expect afterConstruction to run once the derived constructor has
 * finished.
 */
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "support/Guards.h"

#include <QApplication>
#include <QFrame>
#include <gtest/gtest.h>

using halvex::test::ScopedClassRegistration;

namespace {

// Records the second step so each creation can be checked. The counter shows afterConstruction ran
// exactly once, and the saved name shows the constructor's setObjectName had already run.
class TestFrame : public QFrame, public IHalvexAfterConstruction
{
public:
    explicit TestFrame(QWidget *parent) : QFrame(parent) { setObjectName("made"); }
    void afterConstruction() override
    {
        constructedCount++;
        afterConstructionSawName = objectName();
    }
    int constructedCount = 0;
    QString afterConstructionSawName;
};

class OtherFrame : public QFrame
{
public:
    using QFrame::QFrame;
};

// alive rises in the constructor and falls in the destructor. Zero after a throwing
// afterConstruction therefore means the registry deleted the half-made object.
class FailingFrame : public QFrame, public IHalvexAfterConstruction
{
public:
    explicit FailingFrame(QWidget *parent) : QFrame(parent) { ++alive; }
    ~FailingFrame() override { --alive; }
    void afterConstruction() override { throw std::runtime_error("skin missing"); }
    static inline int alive = 0;
};

// Shared factory body for the override test. The counter pointer tells which of the two
// registrations built the widget.
QWidget *makeWidget(QWidget *parent, int *counter)
{
    ++*counter;
    return new QFrame(parent);
}

} // namespace

TEST(ClassRegistry, CreatesByNameIgnoringCaseAndRunsSecondStep)
{
    {
        const ScopedClassRegistration reg(
            "TTestModuleFrame", [](QWidget *p) { return new TestFrame(p); }, &QFrame::staticMetaObject);
        QWidget parent;
        // Three spellings of one name must all reach the same factory. Each pass builds a fresh
        // TestFrame, hence a count of one every time.
        for (const char *name : {"TTestModuleFrame", "ttestmoduleframe", "TTESTMODULEFRAME"}) {
            QObject *object = CreateHalvexObject(name, &parent);
            auto *frame = dynamic_cast<TestFrame *>(object);
            ASSERT_NE(frame, nullptr) << name;
            EXPECT_EQ(frame->parentWidget(), &parent);
            EXPECT_EQ(frame->constructedCount, 1);
            EXPECT_EQ(frame->afterConstructionSawName, "made"); // derived constructor finished first
        }
        auto info = HalvexClasses().FindClass("ttestmoduleFRAME");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->ClassName, "TTestModuleFrame");
        EXPECT_TRUE(info->InheritsFrom(&QWidget::staticMetaObject));
        EXPECT_FALSE(info->InheritsFrom(&QApplication::staticMetaObject));
    }
    // The registration's scope has ended, so the name no longer resolves.
    EXPECT_EQ(CreateHalvexObject("TTestModuleFrame"), nullptr);
}

TEST(ClassRegistry, UnknownOrEmptyNameMakesNothing)
{
    EXPECT_EQ(CreateHalvexObject("TNoSuchFrame"), nullptr);
    EXPECT_EQ(CreateHalvexObject(""), nullptr);
    EXPECT_FALSE(HalvexClasses().IsRegistered("TNoSuchFrame"));
    HalvexClasses().UnregisterClass("TNoSuchFrame"); // harmless
}

TEST(ClassRegistry, OverrideAndRestore)
{
    int first = 0, second = 0;
    {
        const ScopedClassRegistration original("TOverridden",
                                               [&](QWidget *p) { return makeWidget(p, &first); });
        {
            // The inner registration, spelled in lower case, replaces the outer one for the same
            // name. FindClass reports the spelling it was registered with.
            const ScopedClassRegistration over("toverridden",
                                               [&](QWidget *p) { return makeWidget(p, &second); });
            delete CreateHalvexObject("TOverridden");
            EXPECT_EQ(first, 0);
            EXPECT_EQ(second, 1);
            EXPECT_EQ(HalvexClasses().FindClass("TOVERRIDDEN")->ClassName, "toverridden");
        }
        // With the inner scope gone, the outer factory answers again rather than being removed
        // along with the inner one.
        delete CreateHalvexObject("TOverridden");
        EXPECT_EQ(first, 1);
    }
    EXPECT_FALSE(HalvexClasses().IsRegistered("TOverridden"));
}

TEST(ClassRegistry, FailedSecondStepFreesTheObject)
{
    const ScopedClassRegistration reg("TFailingFrame", [](QWidget *p) { return new FailingFrame(p); });
    EXPECT_THROW(CreateHalvexObject("TFailingFrame"), std::runtime_error);
    EXPECT_EQ(FailingFrame::alive, 0);
}

TEST(ClassRegistry, TypedCreationRefusesOtherKinds)
{
    THalvexClassRegistrar<QFrame> frames("TPlainFrame");
    std::unique_ptr<QFrame> frame(CreateHalvexObjectAs<QFrame>("TPlainFrame"));
    EXPECT_NE(frame, nullptr);
    // QFrame is not a QApplication, so the typed form returns null instead of a mistyped pointer.
    EXPECT_EQ(CreateHalvexObjectAs<QApplication>("TPlainFrame"), nullptr);
    EXPECT_TRUE(HalvexClasses().ClassNames().contains("TPlainFrame"));
}

TEST(ClassRegistry, RegistrarUnregistersAtScopeEnd)
{
    {
        THalvexClassRegistrar<QObject> reg("TScopedClass");
        EXPECT_TRUE(HalvexClasses().IsRegistered("tscopedclass"));
    }
    EXPECT_FALSE(HalvexClasses().IsRegistered("TScopedClass"));
}
