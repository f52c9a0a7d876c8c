#pragma once
// A key state for the fake backend that changes only between full sweeps of
// the key codes: the state is a function of the sweep ("phase") and of how
// often a code has been asked about, so a poller that sweeps codes 1..254
// sees one consistent state per sweep, and a second look at a key right
// after a sweep already sees the next phase.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/fake/fake_backend.hpp"

namespace testsupport {

class ScriptedKeys {
public:
    // down(vk, phase, nth): whether vk is down on its nth query (from 1)
    // during the given phase. The phase advances after every query of 254,
    // the last code of a full sweep.
    using Rule = std::function<bool(int vk, int phase, int nth)>;

    struct Query {
        int vk;
        int phase;
        std::chrono::steady_clock::time_point at;
    };

    // Installs itself as the fake backend's key script; removed again when destroyed.
    ScriptedKeys(platform::FakeBackend& fake, Rule rule) : fake_(fake), rule_(std::move(rule)) {
        fake_.set_key_script([this](int vk) { return query(vk); });
    }
    ~ScriptedKeys() { fake_.set_key_script(nullptr); }
    ScriptedKeys(const ScriptedKeys&) = delete;
    ScriptedKeys& operator=(const ScriptedKeys&) = delete;

    // Keys down from phase `from` on (to phase `until`, exclusive).
    static Rule down_from(std::set<int> keys, int from, int until = 1 << 30) {
        return [keys = std::move(keys), from, until](int vk, int phase, int) {
            return phase >= from && phase < until && keys.count(vk) > 0;
        };
    }

    std::vector<Query> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    std::vector<Query> queries_of(int vk) const {
        std::vector<Query> out;
        for (const Query& q : queries())
            if (q.vk == vk) out.push_back(q);
        return out;
    }

private:
    bool query(int vk) {
        Rule rule;
        int phase = 0;
        int nth = 0;
        {
            std::lock_guard lock(mutex_);
            phase = phase_;
            nth = ++count_[vk];
            queries_.push_back({vk, phase, std::chrono::steady_clock::now()});
            if (vk == 254) ++phase_;
            rule = rule_;
        }
        return rule(vk, phase, nth);
    }

    platform::FakeBackend& fake_;
    Rule rule_;
    mutable std::mutex mutex_;
    int phase_ = 0;
    std::map<int, int> count_;
    std::vector<Query> queries_;
};

}  // namespace testsupport
