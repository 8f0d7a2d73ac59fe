#pragma once

#include "framework/core/unit/system/unitPresenter.h"

#include <deque>
#include <functional>
#include <vector>

namespace halvex::test {

// A message presenter for tests: installs itself while it lives, answers boxes from a queue
// and records every box it was asked to show. With the queue empty it gives the box's
// negative answer (OK for an OK-only box, else No where the set has it, else Cancel/Abort),
// so that an unexpected question never confirms anything.
class ScriptedPresenter : public IHalvexMessagePresenter
{
public:
    ScriptedPresenter();
    ~ScriptedPresenter() override;
    ScriptedPresenter(const ScriptedPresenter &) = delete;
    ScriptedPresenter &operator=(const ScriptedPresenter &) = delete;

    // Queues the answers of the next boxes, in order (TModalResult values).
    void answer(int modalResult) { m_answers.push_back(modalResult); }
    // Called while a box is "open", before it answers (to look at the screen at that moment).
    void onShow(std::function<void(const TMessageRequest &)> hook) { m_onShow = std::move(hook); }

    const std::vector<TMessageRequest> &shown() const { return m_shown; }
    const TMessageRequest &last() const { return m_shown.back(); }
    size_t pendingAnswers() const { return m_answers.size(); }
    void clear() { m_shown.clear(); }

    int Present(const TMessageRequest &request) override;

    static int negativeAnswer(int buttons);

private:
    IHalvexMessagePresenter *m_previous = nullptr;
    std::deque<int> m_answers;
    std::vector<TMessageRequest> m_shown;
    std::function<void(const TMessageRequest &)> m_onShow;
};

} // namespace halvex::test
