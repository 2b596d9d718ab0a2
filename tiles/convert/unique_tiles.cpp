#include "tiles/convert/unique_tiles.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "tiles/tile_layout.h"

namespace tiles {

namespace {

static_assert(kTileBytes == 64);

constexpr std::uint32_t kMirrorX = 1, kMirrorY = 2;  // a cell's mirroring, the map's bits >> 14

std::uint32_t LoadLong(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void StoreLong(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A tile row mirrored left-right: pixel p (bits 2p, 2p + 1) goes to pixel 15 - p.
std::uint32_t MirrorLong(std::uint32_t v) {
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// Mirroring as the map's bits (flags >> 14: 1 left-right, 2 top-bottom).
void Mirror(const std::uint8_t* record, std::uint32_t mirroring, std::uint8_t* out) {
    for (int r = 0; r < kTileSize; ++r) {
        std::uint32_t v = LoadLong(record + kTileRowBytes * r);
        if (mirroring & kMirrorX) v = MirrorLong(v);
        const int to = (mirroring & kMirrorY) ? kTileSize - 1 - r : r;
        StoreLong(v, out + kTileRowBytes * to);
    }
}

// 64 bits of a record, mixed so that a table may take the low bits.
std::uint64_t Hash(const std::uint8_t* record) {
    std::uint64_t h = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < kTileBytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, record + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    h *= 0x94D049BB133111EBu;
    return h ^ (h >> 29);
}

// The mirrorings that leave record as it is (bit k set for mirroring k; 0 always).
unsigned Symmetries(const std::uint8_t* record) {
    unsigned found = 1;
    std::uint8_t image[kTileBytes];
    for (std::uint32_t m = 1; m < 4; ++m) {
        Mirror(record, m, image);
        if (std::memcmp(image, record, kTileBytes) == 0) found |= 1u << m;
    }
    return found;
}

// Asks for huge pages under the whole 2 MiB blocks of a large buffer that fills as tiles come:
// a picture of distinct tiles touches 4 MiB of records a 4096² picture, and a fault a 4 KiB
// page cost a sixth of the conversion's time on a virtual machine. Only advice: nothing changes
// where the system has no huge pages.
void AdviseHugePages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (bytes >= kHuge && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void MirrorRecord(const std::uint8_t* record, std::uint16_t flags, std::uint8_t* out) {
    Mirror(record, flags >> 14, out);
}

namespace {

// The mirrorings that count for flips, as a set of bits (bit m for mirroring m).
unsigned MirroringSet(Flips flips) {
    switch (flips) {
        case Flips::None:
            return 1u;
        case Flips::X:
            return 1u | 1u << kMirrorX;
        case Flips::Y:
            return 1u | 1u << kMirrorY;
        case Flips::Both:
            break;
    }
    return 15u;
}

}  // namespace

UniqueTiles::UniqueTiles(const Grid& grid, Flips flips, std::uint64_t maxTiles, std::uint32_t base,
                         std::span<const std::uint8_t> loaded)
    : m_grid(grid),
      m_mirrorings(MirroringSet(flips)),
      m_flips(flips != Flips::None),
      m_maxTiles(maxTiles),
      m_base(base) {
    const std::size_t loadedTiles = loaded.size() / kRecordBytes;
    if (maxTiles > 0 && loadedTiles > maxTiles)
        throw TileSetError(TileSetError::Cause::TooManyTiles, maxTiles, base);
    const auto cells = static_cast<std::size_t>(std::max(grid.xTiles, 0)) *
                       static_cast<std::size_t>(std::max(grid.yTiles, 0));
    m_cells.assign(cells, 0);
    m_slots.assign(1024, Slot{0, 0});
    // Address space for every tile the grid could hold: pages are touched only as tiles come,
    // and none is copied as the records grow.
    const std::uint64_t most =
        loadedTiles + std::min<std::uint64_t>(cells, maxTiles > 0 ? maxTiles - loadedTiles : cells);
    m_tiles.reserve(most * kRecordBytes);
    m_keys.reserve(most);
    AdviseHugePages(m_tiles.data(), m_tiles.capacity());
    for (std::size_t k = 0; k < loadedTiles; ++k) {
        const std::uint8_t* record = loaded.data() + k * kRecordBytes;
        Images images;
        const std::uint64_t key = Key(record, images);
        const std::int64_t found = Find(images, key);
        const bool repeat = found >= 0 && (found & 3) == 0;
        if (found >= 0 && !repeat) m_loadedMirrors = true;
        if (2 * (k + 1) > m_slots.size()) Grow();
        m_tiles.insert(m_tiles.end(), record, record + kRecordBytes);
        m_keys.push_back(key);
        if (repeat)
            m_repeats.push_back(static_cast<std::uint32_t>(k));
        else
            Insert(key, static_cast<std::uint32_t>(k));
    }
    m_loaded = loadedTiles;
}

std::uint64_t UniqueTiles::Key(const std::uint8_t* record, Images& images) const {
    std::memcpy(images[0], record, kRecordBytes);
    std::uint64_t key = Hash(record);
    if (m_flips)
        // The least hash of the images that count: the same for a tile and its mirror images,
        // so that one look in the table finds a tile in any of them.
        for (std::uint32_t m = 1; m < 4; ++m)
            if (m_mirrorings >> m & 1) {
                Mirror(record, m, images[m]);
                key = std::min(key, Hash(images[m]));
            }
    return key;
}

std::int64_t UniqueTiles::Find(const Images& images, std::uint64_t key) const {
    const std::size_t mask = m_slots.size() - 1;
    std::int64_t best = -1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.tile == 0) return best;
        if (slot.hash != static_cast<std::uint32_t>(key >> 32)) continue;
        const std::uint8_t* kept = m_tiles.data() + std::size_t{slot.tile - 1} * kRecordBytes;
        // This tile is kept tile k mirrored m when its mirror image m is tile k; the least m
        // that fits. Only a loaded set holds tiles that are mirror images of each other: there
        // the least m of all of them wins, then the least k.
        for (int m = 0; m < 4; ++m)
            if ((m_mirrorings >> m & 1) && std::memcmp(kept, images[m], kRecordBytes) == 0) {
                const std::int64_t found = std::int64_t{slot.tile - 1} << 2 | m;
                if (!m_loadedMirrors) return found;
                if (best < 0 || (found & 3) < (best & 3) ||
                    ((found & 3) == (best & 3) && found < best))
                    best = found;
                break;
            }
    }
}

void UniqueTiles::Insert(std::uint64_t key, std::uint32_t tile) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = key & mask;
    while (m_slots[i].tile != 0) i = (i + 1) & mask;
    m_slots[i] = Slot{static_cast<std::uint32_t>(key >> 32), tile + 1};
}

void UniqueTiles::Grow() {
    m_slots.assign(m_slots.size() * 2, Slot{0, 0});
    auto repeat = m_repeats.begin();  // ascending
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        if (repeat != m_repeats.end() && *repeat == k) {
            ++repeat;
            continue;
        }
        Insert(m_keys[k], static_cast<std::uint32_t>(k));
    }
}

void UniqueTiles::Add(int tileX, int tileY, const std::uint8_t* record) {
    std::uint32_t& cell = m_cells[static_cast<std::size_t>(TileNumber(m_grid, tileX, tileY))];
    Images images;
    const std::uint64_t key = Key(record, images);
    if (const std::int64_t found = Find(images, key); found >= 0) {
        cell = static_cast<std::uint32_t>(found);
        return;
    }
    const std::uint64_t count = Count();
    if (m_maxTiles > 0 && count >= m_maxTiles)
        throw TileSetError(TileSetError::Cause::TooManyTiles, m_maxTiles, m_base);
    if (2 * (count + 1) > m_slots.size()) Grow();
    m_tiles.insert(m_tiles.end(), record, record + kRecordBytes);
    m_keys.push_back(key);
    Insert(key, static_cast<std::uint32_t>(count));
    cell = static_cast<std::uint32_t>(count) << 2;
}

void UniqueTiles::Finish() {
    // Walked X then Y the bands came in raster order and every number already is the tile's
    // first appearance. Walked Y then X a tile was first found at a place that may come after
    // another of its places in column order; it takes the number and the image of its first
    // place in that order, and every cell's mirroring is made relative to that image. Loaded
    // tiles keep their numbers and images.
    const std::size_t count = Count();
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> renumbered(count, kNone);
    std::vector<std::uint8_t> firstMirroring(count, 0);
    for (std::size_t k = 0; k < m_loaded; ++k) renumbered[k] = static_cast<std::uint32_t>(k);
    auto next = static_cast<std::uint32_t>(m_loaded);
    bool same = true;  // every tile keeps its number and image, as walked X then Y
    for (const std::uint32_t cell : m_cells) {
        const std::uint32_t old = cell >> 2;
        if (renumbered[old] != kNone) continue;
        renumbered[old] = next;
        firstMirroring[old] = static_cast<std::uint8_t>(cell & 3);
        same = same && old == next && (cell & 3) == 0;
        ++next;
    }
    if (same) {
        // The mirroring of every cell was found against its tile's image, the least first.
        m_mirrored = static_cast<std::uint64_t>(
            std::count_if(m_cells.begin(), m_cells.end(), [](std::uint32_t c) { return c & 3; }));
        return;
    }
    std::vector<std::uint8_t> tiles(m_tiles.size());
    for (std::size_t old = 0; old < count; ++old)
        Mirror(m_tiles.data() + old * kRecordBytes, firstMirroring[old],
               tiles.data() + std::size_t{renumbered[old]} * kRecordBytes);
    // A tile that is its own mirror image can be drawn with more than one mirroring: the map
    // says the least (none before left-right before top-bottom before both).
    std::vector<std::uint8_t> symmetries(count);
    for (std::size_t k = 0; k < count; ++k)
        symmetries[k] = static_cast<std::uint8_t>(Symmetries(tiles.data() + k * kRecordBytes));
    m_mirrored = 0;
    for (std::uint32_t& cell : m_cells) {
        const std::uint32_t old = cell >> 2, tile = renumbered[old];
        const std::uint32_t relative = (cell & 3) ^ firstMirroring[old];
        std::uint32_t least = relative;
        for (std::uint32_t s = 1; s < 4; ++s)
            if ((symmetries[tile] >> s & 1) && (m_mirrorings >> (relative ^ s) & 1))
                least = std::min(least, relative ^ s);
        cell = tile << 2 | least;
        if (least != 0) ++m_mirrored;
    }
    m_tiles.swap(tiles);
}

std::uint64_t UniqueTiles::BytesFor(std::uint64_t cells, std::uint64_t distinct) {
    // A cell's number and its map entry; a kept tile, its key and at most four slots of the
    // table (at most half full, doubled when it fills); and Finish's renumbering beside them:
    // a number, two bytes of mirrorings and the record again a tile.
    return cells * (sizeof(std::uint32_t) + sizeof(std::uint16_t)) +
           distinct * (kRecordBytes + sizeof(std::uint64_t) + 4 * sizeof(Slot)) +
           distinct * (sizeof(std::uint32_t) + 2 + kRecordBytes) + 1024 * sizeof(Slot);
}

std::vector<std::uint16_t> UniqueTiles::Map(std::uint32_t base) const {
    std::vector<std::uint16_t> map(m_cells.size());
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        map[i] = static_cast<std::uint16_t>((((m_cells[i] >> 2) + base) & kMapTileMask) |
                                            (m_cells[i] & 3) << 14);
    return map;
}

std::string FormatUniqueSummary(std::size_t unique, std::uint64_t cells, bool flips,
                                std::uint64_t mirrored) {
    std::string text = std::to_string(unique) +
                       (unique == 1 ? " unique tile of " : " unique tiles of ") +
                       std::to_string(cells);
    if (flips)
        text += " (" + std::to_string(mirrored) +
                (mirrored == 1 ? " mirrored copy)" : " mirrored copies)");
    return text;
}

}  // namespace tiles
