#pragma once
// Large buffers backed by huge pages where the system allows it. A buffer of
// tens of megabytes (a clip sent as JSON, its bytes once read) otherwise
// costs a page fault for every 4 KiB on first touch, and on some virtual
// machines that is dearer than everything else done with the bytes.

#include <cstddef>

namespace core {

// Asks for huge pages for the whole pages inside [data, data + size). A hint
// only: nothing happens for small buffers, or where the system says no.
void prefer_huge_pages(void* data, std::size_t size);

// reserve(size) on `buffer`, new room backed by huge pages if it can be.
template <class Buffer>
void reserve_large(Buffer& buffer, std::size_t size) {
  if (buffer.capacity() >= size) return;
  buffer.reserve(size);
  prefer_huge_pages(buffer.data(), buffer.capacity());
}

// resize(size) on `buffer`, its room taken as reserve_large takes it.
template <class Buffer>
void resize_large(Buffer& buffer, std::size_t size) {
  reserve_large(buffer, size);
  buffer.resize(size);
}

}  // namespace core
