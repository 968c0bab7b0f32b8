// The handles of open files, kept where the interrupt handler can close
// them all: lock-free slots, safe in a signal handler or on the console
// handler's thread. Shared by the platform files; nothing else uses it.
#pragma once

#include <atomic>

#include "textio/platform.h"

namespace textio::platform {

// A slot holds handle + 1, so that 0 marks a free slot; a file beyond the
// last slot is closed by the system when the process ends.
class OpenHandles {
public:
    void remember(Handle handle) {
        for (auto& slot : slots_) {
            Handle free_slot = 0;
            if (slot.compare_exchange_strong(free_slot, handle + 1)) return;
        }
    }

    void forget(Handle handle) {
        for (auto& slot : slots_) {
            Handle held = handle + 1;
            if (slot.compare_exchange_strong(held, 0)) return;
        }
    }

    // Empties every slot, calling `close` on the handle it held.
    template <typename Close>
    void close_all(Close close) {
        for (auto& slot : slots_) {
            if (const Handle held = slot.exchange(0)) close(held - 1);
        }
    }

private:
    static constexpr int slot_count = 256;
    std::atomic<Handle> slots_[slot_count] = {};
    static_assert(std::atomic<Handle>::is_always_lock_free);
};

}  // namespace textio::platform
