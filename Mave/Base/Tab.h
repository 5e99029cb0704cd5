#pragma once
// The core's growable array of plain values: data, count, capacity. Items are copied bytewise; no
// constructor or destructor of an item runs. Storage comes from the malloc family and grows by
// realloc. A negative capacity marks storage the array does not own: it is never freed or
// reallocated, and the first growth copies the items into storage of the array's own.
// One thread at a time.

#include <cstdlib>
#include <cstring>
#include <type_traits>

template <class T>
struct Tab {
    static_assert(std::is_trivially_copyable<T>::value, "Tab holds plain values");

    T* data = nullptr;
    int count = 0;
    int capacity = 0;

    Tab() = default;
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;
    Tab(Tab&& other) noexcept : data(other.data), count(other.count), capacity(other.capacity) {
        other.data = nullptr;
        other.count = other.capacity = 0;
    }
    Tab& operator=(Tab&& other) noexcept {
        if (this != &other) {
            Release();
            data = other.data;
            count = other.count;
            capacity = other.capacity;
            other.data = nullptr;
            other.count = other.capacity = 0;
        }
        return *this;
    }
    ~Tab() { Release(); }

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

    // The common append: when full, the capacity grows to count + (3 * count + 32) / 8.
    void Append(const T& value) {
        if (count >= capacity) SetCapacity(count + (3 * count + 32) / 8);
        data[count++] = value;
    }

    // Append with a minimum growth step: when full, the capacity grows by 3 * count / 8, at least step.
    void Append(const T& value, int step) {
        if (count >= capacity) {
            const int grow = 3 * count / 8;
            SetCapacity(count + (grow > step ? grow : step));
        }
        data[count++] = value;
    }

    // Makes room for at least n items; the items are kept.
    void Reserve(int n) {
        if (n > capacity) SetCapacity(n);
    }

    // Count becomes 0; own storage is kept, storage not owned is let go.
    void Clear() {
        count = 0;
        if (capacity < 0) {
            data = nullptr;
            capacity = 0;
        }
    }

  private:
    void Release() {
        if (capacity >= 0) free(data);
        data = nullptr;
        count = capacity = 0;
    }

    void SetCapacity(int n) {
        if (capacity < 0) {
            T* own = static_cast<T*>(malloc(sizeof(T) * n));
            if (count > 0) memcpy(static_cast<void*>(own), data, sizeof(T) * count);
            data = own;
        } else {
            data = static_cast<T*>(realloc(static_cast<void*>(data), sizeof(T) * n));
        }
        capacity = n;
    }
};
