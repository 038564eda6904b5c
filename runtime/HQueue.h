#pragma once

// A fixed ring of preallocated slots shared by many writers and one reader. Each slot is held
// by one side at a time, so its bytes are touched outside the lock.

#include <cstdint>

#include "runtime/HLock.h"

class HQueue {
public:
    enum SlotState : int32_t {
        SLOT_FREE = 0,
        SLOT_WRITING = 1,
        SLOT_READY = 2,
        SLOT_DISPLAYING = 3,
    };

    // Allocates every slot buffer now; nothing is allocated afterwards.
    HQueue(int32_t capacity, int32_t slotSize);
    virtual ~HQueue();
    HQueue(const HQueue&) = delete;
    HQueue& operator=(const HQueue&) = delete;

    // Claims the first free slot from the write index on; -1 when every slot is taken.
    int32_t acquireWrite();
    // Hands a claimed slot to the reader.
    void commitWrite(int32_t index);
    // Gives a claimed slot back unused.
    void abandonWrite(int32_t index);
    // Claims the first ready slot from the read index on; -1 when none is ready.
    int32_t acquireRead();
    // Frees a slot the reader has finished with.
    void releaseRead(int32_t index);

    void* slotBuffer(int32_t index) const { return m_slots[index].buffer; }
    int32_t capacity() const { return m_capacity; }
    int32_t slotSize() const { return m_slotSize; }
    // Slots waiting for the reader.
    int32_t readyCount() const;

private:
    struct Slot {
        int32_t state;
        int32_t size;
        char* buffer;
    };

    int32_t m_capacity;
    int32_t m_slotSize;
    int32_t m_readIndex = 0;
    int32_t m_writeIndex = 0;
    // Lets a writer see a full ring without scanning every slot.
    int32_t m_freeCount;
    Slot* m_slots;
    mutable HLock m_lock;
};
