/*
 * Answers message boxes from a queue of scripted results, recording each request and calling the
 * onShow hook before it answers. Construction installs this presenter and destruction restores the
 * previous one.
 */
#include "support/ScriptedPresenter.h"

namespace halvex::test {

ScriptedPresenter::ScriptedPresenter() : m_previous(SetMessagePresenter(this)) {}

ScriptedPresenter::~ScriptedPresenter()
{
    SetMessagePresenter(m_previous);
}

int ScriptedPresenter::negativeAnswer(int buttons)
{
    // The set must match exactly: any set not listed here, combinations included, gives mrCancel.
    switch (buttons) {
    case mbsOK:
        return mrOk;
    case mbsAbortRetryIgnore:
        return mrAbort;
    case mbsYesNo:
        return mrNo;
    default:
        return mrCancel;
    }
}

int ScriptedPresenter::Present(const TMessageRequest &request)
{
    m_shown.push_back(request);
    if (m_onShow)
        m_onShow(request);
    if (m_answers.empty())
        return negativeAnswer(request.Buttons);
    int result = m_answers.front();
    m_answers.pop_front();
    return result;
}

} // namespace halvex::test
