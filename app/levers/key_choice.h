#pragma once

// Which key set the keys come from now: the custom set the loaded profile
// names, or else the built-in set of the selected mode and locomotive type
// (Train Simulator's keys in every mode but the subway and World of Subways
// ones; the steam type's own button keys while it is selected).

#include <memory>

#include "app/keys/key_set.h"
#include "app/levers/lever_mode.h"

namespace levrix {

class KeyChoice {
  public:
    const keys::KeySet& current(LeverMode mode, bool steamType) const {
        if (custom_) {
            return *custom_;
        }
        return keys::KeySet::builtIn(builtInFor(mode), steamType);
    }
    // The set that applies in every mode; nullptr: the built-in ones again.
    void setCustom(std::shared_ptr<const keys::KeySet> set) { custom_ = std::move(set); }
    const keys::KeySet* custom() const { return custom_.get(); }

    // A choice that always gives the built-in sets.
    static const KeyChoice& builtInOnly() {
        static const KeyChoice none;
        return none;
    }

    static keys::BuiltInKeys builtInFor(LeverMode mode) {
        switch (mode) {
            case LeverMode::ubahn:
                return keys::BuiltInKeys::Subway;
            case LeverMode::world:
                return keys::BuiltInKeys::WorldOfSubways;
            default:
                return keys::BuiltInKeys::TrainSimulator;
        }
    }

  private:
    std::shared_ptr<const keys::KeySet> custom_;
};

}  // namespace levrix
