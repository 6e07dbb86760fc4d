// The camera library's growable list: items stored by value, growth by a
// fixed number of items. Object lists hold owning pointers; the owner
// deletes the objects and then clears the list.
#pragma once

#include <stdlib.h>

#include "include/kest_assert.h"

namespace campath {

#define CAM_LIST_GRANULARITY 16

template <typename T> class GrowList {
  public:
    explicit GrowList(int granularity = CAM_LIST_GRANULARITY)
        : count(0), capacity(0), granularity(granularity > 0 ? granularity : CAM_LIST_GRANULARITY),
          data(nullptr)
    {
    }
    ~GrowList() { clear(); }
    GrowList(const GrowList &) = delete;
    GrowList &operator=(const GrowList &) = delete;

    void clear()
    {
        free(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    void resize(int n)
    {
        if (n <= 0) {
            clear();
            return;
        }
        T *old = data;
        capacity = n;
        if (count > n)
            count = n;
        data = (T *)malloc(sizeof(T) * (size_t)n);
        if (!data)
            abort();
        for (int i = 0; i < count; i++)
            data[i] = old[i];
        free(old);
    }

    int append(const T &item)
    {
        T copy = item; // item may live in the array that growth frees
        if (!data)
            resize(granularity);
        if (count == capacity)
            resize(capacity + granularity);
        KEST_ASSERT(count < capacity);
        data[count] = copy;
        return count++;
    }

    int num() const { return count; }
    int allocated() const { return capacity; }
    int step() const { return granularity; }
    // Callers index within num(): a slot past it is unset or freed memory.
    T &operator[](int i)
    {
        KEST_ASSERT(i >= 0 && i < count);
        return data[i];
    }
    const T &operator[](int i) const
    {
        KEST_ASSERT(i >= 0 && i < count);
        return data[i];
    }

  private:
    int count;
    int capacity;
    int granularity;
    T *data;
};

} // namespace campath
