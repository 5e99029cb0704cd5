/*
 * Stores listeners grouped by signal and passes each modification to those registered under the
 * matching key.
 */
#include "Mave/Main/presets/Signaller.h"

void Signaller::AddListener(Signal signal, std::shared_ptr<iListener> listener) {
    for (auto& entry : listeners_) {
        if (entry.first == signal) {
            entry.second.push_back(std::move(listener));
            // Stopping here keeps one entry per signal, with later listeners appended to it.
            return;
        }
    }
    listeners_.emplace_back(signal, std::vector<std::shared_ptr<iListener>>{std::move(listener)});
}

int Signaller::GetSignalId(Signal) const { return -1; }

void Signaller::Notify(Signal signal, const WFPresetModification& modification) const {
    for (const auto& entry : listeners_) {
        if (entry.first != signal) continue;
        // A callback must not add listeners, since growing these vectors invalidates the loops'
        // iterators.
        for (const auto& listener : entry.second) {
            const WFPresetModification copy = modification;
            listener->Notify(copy);
        }
    }
}
