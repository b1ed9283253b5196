/*
 * Two reference-counted byte blocks behind OData: Nuvrel holds one contiguous cleared buffer, and
 * NuvrelFragmented splits its size into cleared fragments of NUVREL_FRAGMENT bytes. Each keeps a
 * cursor, m_cbSite, that Write and Read advance and that may not pass m_cbSize. Init allocates the
 * storage and sets the cursor to 0. GNewData and GNewFragmented create a block and call Init,
 * deleting the block again if Init throws.
 */
#include "OData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "GError.h"

namespace {
constexpr const char16_t* kClass = u"Nuvrel";
constexpr const char16_t* kRangeCheck = u"!cbSize<=m_cbSize-m_cbSite";

// Blocks start cleared: what an owner leaves unwritten (a record's tail, a fragment's end)
// goes to swap files and records as it is, and must never be the heap's earlier bytes. calloc
// gets fresh pages without writing them; where its block is not 16-aligned (an allocator of
// its own, as a sanitizer's), an aligned one is cleared by hand.
BYTE* NewCleared(size_t cb) {
  // A zero-byte request still asks for one byte, so a successful call never returns null.
  const size_t size = cb ? cb : 1;
  void* p = std::calloc(1, size);
  if (p && reinterpret_cast<uintptr_t>(p) % 16 == 0) return static_cast<BYTE*>(p);
  std::free(p);
  // aligned_alloc wants a multiple of the alignment; the block keeps its exact size.
  p = std::aligned_alloc(16, (size + 15) & ~size_t(15));
  if (p) std::memset(p, 0, size);
  return static_cast<BYTE*>(p);
}
}  // namespace

Nuvrel::~Nuvrel() { std::free(m_pData); }

Nuvrel* Nuvrel::Init(size_t cbSize) {
  try {
    GVERIFY(cbSize < NUVREL_MAX_CONTIGUOUS, u"!cbSize<0x10000000");
    // A repeated Init drops the earlier contents; the new buffer starts cleared with the cursor at
    // 0.
    std::free(m_pData);
    m_pData = NewCleared(cbSize);
    GVERIFY(m_pData, u"!m_pData=(LPBYTE)_aligned_malloc(cbSize,16)");
    m_cbSize = cbSize;
    m_cbSite = 0;
    return this;
  }
  GCATCH(kClass, u"::Init()", ->AppendArg(GArgUint(uint32_t(cbSize))))
}

int32_t Nuvrel::AddRef() { return ++m_refs; }

int32_t Nuvrel::Release() {
  int32_t n = --m_refs;
  if (n == 0) delete this;
  return n;
}

OData* Nuvrel::Write(const void* src, size_t cb) {
  // Comparing against the remaining room rather than m_cbSite + cb cannot overflow, since m_cbSite
  // never exceeds m_cbSize.
  GVERIFY(cb <= m_cbSize - m_cbSite, kRangeCheck);
  if (cb) std::memcpy(m_pData + m_cbSite, src, cb);
  m_cbSite += cb;
  return this;
}

BYTE* Nuvrel::Read(void* dst, size_t cb) {
  GVERIFY(cb <= m_cbSize - m_cbSite, kRangeCheck);
  // Returns where the read began, so a caller that passes a null dst can use the bytes in place
  // and only skip the cursor past them.
  BYTE* at = m_pData + m_cbSite;
  if (dst && cb) std::memcpy(dst, at, cb);
  m_cbSite += cb;
  return at;
}

NuvrelFragmented::~NuvrelFragmented() { FreeFragments(); }

void NuvrelFragmented::FreeFragments() {
  for (UINT i = 0; i < m_nFragments; ++i) std::free(m_ppFragments[i]);
  delete[] m_ppFragments;
  m_ppFragments = nullptr;
  m_nFragments = 0;
}

NuvrelFragmented* NuvrelFragmented::Init(size_t cbSize) {
  try {
    // Rounds up: a size of one fragment plus one byte needs two fragments, and size 0 needs none.
    size_t count = (cbSize + NUVREL_FRAGMENT - 1) / NUVREL_FRAGMENT;
    GVERIFY(count < 0x100000, u"!cbSize<0x10000000000");
    BYTE** fragments = new (std::nothrow) BYTE*[count ? count : 1]();
    GVERIFY(fragments, u"!m_ppFragments");
    for (size_t i = 0; i < count; ++i) {
      fragments[i] = NewCleared(NUVREL_FRAGMENT);
      // The fragments already made and the array are freed before the throw; the block's current
      // fragments stay, since FreeFragments runs only once every new fragment exists.
      if (!fragments[i]) {
        for (size_t k = 0; k < i; ++k) std::free(fragments[k]);
        delete[] fragments;
        GTHROW(u"!m_ppFragments[i]=(LPBYTE)_aligned_malloc(0x100000,16)");
      }
    }
    FreeFragments();
    m_ppFragments = fragments;
    m_nFragments = UINT(count);
    m_cbSize = cbSize;
    m_cbSite = 0;
    return this;
  }
  GCATCH(u"NuvrelFragmented", u"::Init()", ->AppendArg(GArgUint(uint32_t(cbSize))))
}

int32_t NuvrelFragmented::AddRef() { return ++m_refs; }

int32_t NuvrelFragmented::Release() {
  int32_t n = --m_refs;
  if (n == 0) delete this;
  return n;
}

OData* NuvrelFragmented::Write(const void* src, size_t cb) {
  GVERIFY(cb <= m_cbSize - m_cbSite, kRangeCheck);
  const BYTE* from = static_cast<const BYTE*>(src);
  while (cb) {
    // Each pass copies up to the end of the current fragment: with the cursor 16 bytes before a
    // fragment's end and cb 40, 16 bytes go there and 24 go into the next.
    size_t offset = m_cbSite % NUVREL_FRAGMENT;
    size_t piece = NUVREL_FRAGMENT - offset < cb ? NUVREL_FRAGMENT - offset : cb;
    std::memcpy(m_ppFragments[m_cbSite / NUVREL_FRAGMENT] + offset, from, piece);
    from += piece;
    m_cbSite += piece;
    cb -= piece;
  }
  return this;
}

BYTE* NuvrelFragmented::Read(void* dst, size_t cb) {
  GVERIFY(dst, u"!lpOut");
  GVERIFY(cb <= m_cbSize - m_cbSite, kRangeCheck);
  BYTE* to = static_cast<BYTE*>(dst);
  while (cb) {
    size_t offset = m_cbSite % NUVREL_FRAGMENT;
    size_t piece = NUVREL_FRAGMENT - offset < cb ? NUVREL_FRAGMENT - offset : cb;
    std::memcpy(to, m_ppFragments[m_cbSite / NUVREL_FRAGMENT] + offset, piece);
    to += piece;
    m_cbSite += piece;
    cb -= piece;
  }
  // Unlike Nuvrel::Read, no pointer is returned, since the bytes read need not be contiguous.
  return nullptr;
}

namespace {
template <class Block>
OData* NewBlock(size_t cbSize) {
  Block* d = new Block();
  try {
    return d->Init(cbSize);
  } catch (...) {
    delete d;
    throw;
  }
}
}  // namespace

OData* GNewData(size_t cbSize) { return NewBlock<Nuvrel>(cbSize); }
OData* GNewFragmented(size_t cbSize) { return NewBlock<NuvrelFragmented>(cbSize); }
