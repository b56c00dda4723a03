#pragma once
// InstanceSet<T>: an ordered set of owned instance pointers. Creators insert
// new instances; an instance may erase itself from its set in its destructor.
// Destroying the set deletes every instance still in it.

#include <set>

template <typename T> class InstanceSet : public std::set<T*> {
public:
    InstanceSet() = default;
    InstanceSet(const InstanceSet&) = delete;
    InstanceSet& operator=(const InstanceSet&) = delete;

    virtual ~InstanceSet()
    {
        // The instance leaves the set before it is deleted, so instances that
        // erase themselves and instances that do not are both fine.
        while (!this->empty()) {
            T* first = *this->begin();
            this->erase(this->begin());
            delete first;
        }
    }
};
