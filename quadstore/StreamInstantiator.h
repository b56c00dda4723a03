#pragma once
// Turns the bytes of one cell into the object the engine draws (a terrain
// patch, a texture, a LOD mesh) and owns that object until it is released.
//
// The dataset makes one instantiator per channel from the factory registered
// under the channel's name (StreamInstantiatorFactory.h in engine/) and hands
// it to QuadtreeCache::init; the cache clones it for every cache entry, so
// every cached cell has its own instantiator holding its own instance.
//
// A kind implements instantiate() (store the new object in `instance`),
// serialize(), release() (free it and clear `instance`) and clone(), and
// reports byteSize() when its instances count against the instance cache's
// byte budget. Per entry: instantiate -> instance held -> release (on
// eviction, or before the next instantiate) -> destroyed with the entry.
//
// Threads: instantiate runs on the pipeline's instantiation worker; release,
// byteSize and serialize run on whichever thread evicts (the render thread or
// a worker). The cache never calls one instantiator from two threads at once;
// a kind whose instance is also used by the render thread (a texture) guards
// its own state and defers GL deletions to the render thread.

#include <cstdint>
#include <memory>

class StreamInstantiator {
public:
    StreamInstantiator() = default;
    StreamInstantiator(const StreamInstantiator&) = delete;
    StreamInstantiator& operator=(const StreamInstantiator&) = delete;
    // A kind releases an instance it still holds in its own destructor.
    virtual ~StreamInstantiator();

    // Decodes the cell bytes into the instance; true on success. The bytes
    // stay valid while the cache entry keeps its raw bytes.
    virtual bool instantiate(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size)
        = 0;
    // Decodes a fraction of the cell; does nothing and answers true here.
    virtual bool instantiatePartial(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes,
        std::uint32_t size, float fraction);
    // The cell bytes of a modified instance, for write-back; owned by the
    // instantiator and valid until its next call. Null (size 0) when the
    // instance cannot be written back.
    virtual const std::uint8_t* serialize(std::uint32_t& size) = 0;
    // Frees the instance and clears `instance`.
    virtual void release() = 0;
    // Bytes held by the instance, counted against the instance cache's byte
    // budget; 0 here.
    virtual std::uint32_t byteSize() const;
    // A new instantiator of the same kind and settings, without instance.
    virtual std::unique_ptr<StreamInstantiator> clone() const = 0;

    // The pipeline's entry: releases an existing instance first, then decodes
    // partially for a fraction below 1.0 and fully otherwise. Answers what
    // the decoder answered.
    bool instantiate(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes,
        std::uint32_t size, float fraction);
    // release() when there is an instance; `instance` is null afterwards.
    void releaseIfHeld();

    // The instance, null while there is none.
    void* instance = nullptr;
};
