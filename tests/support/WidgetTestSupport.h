#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

// Routines for widget tests of every test area (real widgets under the offscreen platform).
namespace halvex::test {

// Runs act on the modal window once its modal loop is running (the next event-loop turn that
// finds one), so a test drives a window that ShowModal is waiting on. A widget act does not find fails
// the test and closes the modal window, so the loop ends.
void whenModal(std::function<void(QWidget *modal)> act);

// Runs the event loop until done() holds; false when it did not within a generous bound (the
// bound only turns a hang into a failure, it never decides a passing case).
bool processUntil(const std::function<bool()> &done, int boundMs = 10000);

// A one-colour PNG file, made for skin folders.
void writePng(const std::filesystem::path &file, const QColor &colour, int w = 20, int h = 10);
// The colour at the middle of a picture.
QColor middleColour(const QPixmap &picture);

// The main of a geometry test: the offscreen screen pinned to 1024 x 768 before the application
// exists, then every test.
int runTestsOnPinnedScreen(int argc, char **argv);

// A widget a test needs is missing. Google Test catches it and fails the test that threw it; the
// program goes on with the next test.
class MissingWidget : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A widget of a window by its object name (the name its builder gives it), never null: a missing one
// throws MissingWidget. In a step the event loop runs (a timer's, a signal's), wrap the step in
// failInPlace, since an exception must not unwind through Qt.
template <class W> W *Child(QObject &Window, const char *Name)
{
    W *widget = Window.findChild<W *>(QString::fromLatin1(Name));
    if (!widget)
        throw MissingWidget(std::string("no ") + W::staticMetaObject.className() + " named \"" + Name + '"');
    return widget;
}

// Runs a step that the event loop calls; a missing widget fails the test there. False when it did.
bool failInPlace(const std::function<void()> &Step);

// Saves a rendering of the widget into the build's screenshot folder; returns the file path.
QString saveScreenshot(QWidget *widget, const QString &name);

} // namespace halvex::test
