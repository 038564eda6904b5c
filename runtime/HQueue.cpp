/*
 * Keeps a fixed array of slots, each moving through free, writing, ready and displaying under one
 * lock. A writer claims a slot with acquireWrite, fills its buffer outside the lock, then calls
 * commitWrite or abandonWrite. The reader pairs acquireRead with releaseRead. m_freeCount counts
 * only free slots, so a full ring fails at once.
 */
#include "runtime/HQueue.h"

// A capacity or slot size below 1 becomes 1, so a zero or negative request still yields a one-slot
// ring of one-byte buffers.
HQueue::HQueue(int32_t capacity, int32_t slotSize)
    : m_capacity(capacity > 0 ? capacity : 1), m_slotSize(slotSize > 0 ? slotSize : 1),
      m_freeCount(m_capacity)
{
    m_slots = new Slot[size_t(m_capacity)];
    for (int32_t i = 0; i < m_capacity; ++i)
        m_slots[i] = Slot{SLOT_FREE, m_slotSize, new char[size_t(m_slotSize)]()};
}

HQueue::~HQueue()
{
    for (int32_t i = 0; i < m_capacity; ++i)
        delete[] m_slots[i].buffer;
    delete[] m_slots;
}

int32_t HQueue::acquireWrite()
{
    HLockGuard hold(m_lock);
    if (m_freeCount == 0)
        return -1;
    for (int32_t i = 0; i < m_capacity; ++i) {
        // The scan wraps around: with capacity 4, write index 3, slot 3 taken and slot 0 free, (3
        // + 1) % 4 gives slot 0.
        int32_t index = (m_writeIndex + i) % m_capacity;
        if (m_slots[index].state == SLOT_FREE) {
            m_slots[index].state = SLOT_WRITING;
            --m_freeCount;
            return index;
        }
    }
    return -1;
}

void HQueue::commitWrite(int32_t index)
{
    HLockGuard hold(m_lock);
    m_slots[index].state = SLOT_READY;
    // The write index moves one step whichever index was committed, and the next claim scans from
    // there.
    m_writeIndex = (m_writeIndex + 1) % m_capacity;
}

void HQueue::abandonWrite(int32_t index)
{
    HLockGuard hold(m_lock);
    m_slots[index].state = SLOT_FREE;
    ++m_freeCount;
}

int32_t HQueue::acquireRead()
{
    HLockGuard hold(m_lock);
    for (int32_t i = 0; i < m_capacity; ++i) {
        int32_t index = (m_readIndex + i) % m_capacity;
        if (m_slots[index].state == SLOT_READY) {
            m_slots[index].state = SLOT_DISPLAYING;
            return index;
        }
    }
    return -1;
}

void HQueue::releaseRead(int32_t index)
{
    HLockGuard hold(m_lock);
    m_slots[index].state = SLOT_FREE;
    ++m_freeCount;
    // A slot leaves SLOT_DISPLAYING only here, so until the reader releases it, writers still
    // count it as taken.
    m_readIndex = (m_readIndex + 1) % m_capacity;
}

int32_t HQueue::readyCount() const
{
    HLockGuard hold(m_lock);
    int32_t count = 0;
    for (int32_t i = 0; i < m_capacity; ++i)
        count += m_slots[i].state == SLOT_READY ? 1 : 0;
    return count;
}
