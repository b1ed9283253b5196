// A layer record's zlib stream held in memory between the thread that writes or reads the
// document file in order and the worker that codes it. The coders fill and read it as one
// contiguous piece of the stream's size (or of its bound while it is written); the
// piecewise coders use pieces of 1 MiB, so that no block of the whole stream is needed.
// Clear keeps the first piece's storage for the next stream: a stream that carries record
// after record has its memory mapped in once, not once a record.
//
// A large surface may be coded as several parts of its one stream on several threads: the
// writer asks for part index of count (SetPart) before EncodeRecord, and the coder leaves the
// part's bytes and its check (Checks) in the stream. Join gathers a record's parts, in order,
// into one stream; its writer adds the trailer the joined checks make. Disperse hands the
// parts' storage back afterwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Types.h"

class RecordStream {
 public:
  static constexpr UINT kPiece = 0x100000;

  // A piece of at least room bytes at the end (left uninitialised); Commit says how many of
  // them hold the stream. A last piece that holds nothing yet and has that room is handed out
  // again.
  BYTE* Append(size_t room = kPiece) {
    if (!m_pieces.empty() && m_pieces.back().size == 0 && m_pieces.back().room >= room)
      return m_pieces.back().data.get();
    if (m_pieces.empty() && m_kept.room >= room) {
      m_pieces.push_back(std::move(m_kept));
      m_kept = Piece{};
    } else {
      m_pieces.push_back(Piece{std::unique_ptr<BYTE[]>(new BYTE[room]), 0, room});
    }
    return m_pieces.back().data.get();
  }
  void Commit(size_t n) {
    m_pieces.back().size = n;
    m_bytes += n;
  }
  void Clear() {
    if (!m_pieces.empty()) Keep(std::move(m_pieces.front()));
    m_pieces.clear();
    m_checks.clear();
    m_bytes = 0;
  }

  // Which part of the surface the coder is to code: index of count (count 1: the whole
  // stream, trailer and all). Clear leaves it as it is.
  void SetPart(uint32_t index, uint32_t count) {
    m_partIndex = index;
    m_partCount = count;
  }
  uint32_t PartIndex() const { return m_partIndex; }
  uint32_t PartCount() const { return m_partCount; }

  // A part's check over the bytes it codes, as the coder leaves it; a joined stream holds
  // every part's, in order.
  struct Check {
    uint32_t value;
    uint64_t bytes;
  };
  void AddCheck(uint32_t value, uint64_t bytes) { m_checks.push_back(Check{value, bytes}); }
  const std::vector<Check>& Checks() const { return m_checks; }

  // Moves the part's pieces and checks onto the end of this stream; the part keeps no
  // storage until Disperse gives it back.
  void Join(RecordStream& part) {
    for (Piece& piece : part.m_pieces) {
      m_bytes += piece.size;
      m_pieces.push_back(std::move(piece));
    }
    m_checks.insert(m_checks.end(), part.m_checks.begin(), part.m_checks.end());
    part.m_pieces.clear();
    part.m_checks.clear();
    part.m_bytes = 0;
  }
  // Hands piece i's storage back to parts[i] (the streams joined, in order) and clears
  // this stream.
  void Disperse(RecordStream* const* parts, size_t count) {
    for (size_t i = 0; i < count && i < m_pieces.size(); ++i) parts[i]->Keep(std::move(m_pieces[i]));
    m_pieces.clear();
    Clear();
  }

  size_t Pieces() const { return m_pieces.size(); }
  const BYTE* Data(size_t i) const { return m_pieces[i].data.get(); }
  size_t Size(size_t i) const { return m_pieces[i].size; }
  uint64_t Bytes() const { return m_bytes; }
  // The storage Clear kept for the next stream.
  size_t KeptBytes() const { return m_kept.room; }

 private:
  struct Piece {
    std::unique_ptr<BYTE[]> data;
    size_t size = 0;
    size_t room = 0;
  };
  // Keeps the larger of the kept storage and piece's for the next Append.
  void Keep(Piece&& piece) {
    if (piece.room > m_kept.room) {
      m_kept = std::move(piece);
      m_kept.size = 0;
    }
  }

  std::vector<Piece> m_pieces;
  std::vector<Check> m_checks;
  uint32_t m_partIndex = 0;
  uint32_t m_partCount = 1;
  Piece m_kept;  // storage Clear kept, handed out by the next Append that fits in it
  uint64_t m_bytes = 0;
};
