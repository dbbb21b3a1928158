#pragma once

// A lock-free ring buffer for one producer thread and one consumer thread.
// The producer calls write() and writable(), the consumer read() and
// readable(); reset() only while neither side is using the ring.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

template<typename T>
class SpscRing
{
public:
    explicit SpscRing(size_t minimumCapacity)
    {
        size_t capacity = 1;
        while (capacity < minimumCapacity)
            capacity *= 2;
        m_items.resize(capacity);
        m_mask = capacity - 1;
    }

    size_t capacity() const { return m_items.size(); }
    size_t readable() const
    {
        return m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
    }
    size_t writable() const
    {
        return capacity()
            - (m_written.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }

    size_t write(const T *items, size_t count)
    {
        count = std::min(count, writable());
        const size_t start = m_written.load(std::memory_order_relaxed);
        // At most two spans: up to the end of the storage, then from its start.
        const size_t first = std::min(count, capacity() - (start & m_mask));
        std::copy_n(items, first, m_items.begin() + std::ptrdiff_t(start & m_mask));
        std::copy_n(items + first, count - first, m_items.begin());
        m_written.store(start + count, std::memory_order_release);
        return count;
    }

    size_t read(T *items, size_t count)
    {
        count = std::min(count, readable());
        const size_t start = m_read.load(std::memory_order_relaxed);
        const size_t first = std::min(count, capacity() - (start & m_mask));
        std::copy_n(m_items.begin() + std::ptrdiff_t(start & m_mask), first, items);
        std::copy_n(m_items.begin(), count - first, items + first);
        m_read.store(start + count, std::memory_order_release);
        return count;
    }

    void reset()
    {
        m_written.store(0);
        m_read.store(0);
    }

private:
    std::vector<T> m_items;
    size_t m_mask = 0;
    std::atomic<size_t> m_written {0};
    std::atomic<size_t> m_read {0};
};
