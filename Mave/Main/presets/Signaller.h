#pragma once
// Listeners of preset-store notifications, kept per signal key (the address of a function). There is
// no removal. Listeners are registered and called from the thread that edits the store.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Mave/Main/presets/WFPresetModification.h"

class Signaller {
  public:
    using Signal = void (*)();

    // One callable that receives a copy of each modification.
    class iListener {
      public:
        explicit iListener(std::function<void(const WFPresetModification&)> callback)
            : callback_(std::move(callback)) {}
        void Notify(const WFPresetModification& modification) const { callback_(modification); }

      private:
        std::function<void(const WFPresetModification&)> callback_;
    };

    // Appends listener to the list of signal, in registration order.
    void AddListener(Signal signal, std::shared_ptr<iListener> listener);
    // -1 for every signal.
    int GetSignalId(Signal signal) const;

  protected:
    // Calls each listener of signal, in registration order, with its own copy of modification.
    void Notify(Signal signal, const WFPresetModification& modification) const;

  private:
    std::vector<std::pair<Signal, std::vector<std::shared_ptr<iListener>>>> listeners_;
};
