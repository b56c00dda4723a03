#pragma once
// Turns the bytes of one cell into its renderable instance (a terrain patch,
// a texture, a mesh). The dataset layer hands a prototype to
// QuadtreeCache::init; every cache entry gets its own clone, which holds that
// entry's instance.
//
// This is the small form the tile cache needs until the dataset layer brings
// the real instantiators: a subclass implements instantiateFull(),
// releaseInstance() and clone(), and reports instanceSize() when its
// instances should count against the instance cache's byte budget.
//
// Threads: the instantiation stage's worker builds instances; the render
// thread and evicting threads release them. The cache serialises all calls
// on one instantiator; instance and holdCount are guarded by the cache mutex.

#include <cstdint>
#include <memory>

class StreamInstantiator {
public:
    StreamInstantiator() = default;
    StreamInstantiator(const StreamInstantiator&) = delete;
    StreamInstantiator& operator=(const StreamInstantiator&) = delete;
    // A subclass releases an instance it still holds in its own destructor.
    virtual ~StreamInstantiator();

    // Builds the instance from the bytes and stores it in instance. The
    // result is not used by the cache.
    virtual bool instantiateFull(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size)
        = 0;
    // The same for a fraction below 1.0; does nothing here.
    virtual bool instantiatePartial(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data,
        std::uint32_t size, float fraction);
    // The bytes of the current instance, to write a modified instance back
    // to the store; owned by the instantiator and valid until its next call.
    // Null (size 0) here.
    virtual const std::uint8_t* serialise(std::uint32_t& size);
    // Frees the instance; the caller clears instance afterwards.
    virtual void releaseInstance() = 0;
    // Bytes counted against the instance cache's byte budget; 0 here.
    virtual std::uint32_t instanceSize() const;
    // A new instantiator of the same kind without an instance.
    virtual std::unique_ptr<StreamInstantiator> clone() const = 0;

    // Releases an existing instance first, then instantiates partially for a
    // fraction below 1.0 and fully otherwise.
    void instantiate(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data,
        std::uint32_t size, float fraction);

    // The instance, null while there is none.
    void* instance = nullptr;
    // Number of requesters holding the instance.
    std::uint32_t holdCount = 0;
};
