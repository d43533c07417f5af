// Tile renderer, binning: the target is cut into 16 x 16 pixel tiles, and
// each visible splat record (in draw order, back to front) is entered into
// the list of every tile of its quad's bounding box that it can reach (see
// reaches). The lists are built as one array of (tile, record) pairs
// written in draw order, which a stable sort by tile then groups
// (tile_lists.wgsl).
//
//   count_tiles   per record: its tile rectangle, and the sums of the tile
//                 counts (tiles reached) per invocation (15 records) and per
//                 block of 3840 records
//   scan_blocks   one workgroup: exclusive prefix of the block sums, the pair
//                 count and the lists' dispatch size (chunks); when the pairs do not
//                 fit the lists, or the frame is not one the tile path
//                 draws (another display mode, a hit query the raster
//                 fragments answer), the raster fallback's draw (else none)
//   write_pairs   per record: its pairs, at its block's prefix plus the
//                 counts of the records before it in the block

const block_invocations: u32 = 256u;
const slots_per_invocation: u32 = 15u;
const block_records: u32 = 3840u;  // block_invocations * slots_per_invocation

const display_mode_splat: u32 = 0u;
const query_type_hit: u32 = 1u;

// Whether this frame is drawn by the raster pipeline instead: the tile path
// draws splat mode only and answers no hit queries.
fn raster_only() -> bool {
    return (gaussian_transform.flags & 0xFFu) != display_mode_splat || (query.content_u32.x >> 24u) == query_type_hit;
}

var<workgroup> block_total: atomic<u32>;
var<workgroup> carry: u32;

// The record's quad in target pixels: centre and the two half-axes. The
// vertex stage puts corner (u, v) at clip.xy + u axes.xy + v axes.zw.
struct Quad {
    centre: vec2<f32>,
    a: vec2<f32>,
    b: vec2<f32>,
}

fn record_quad(s: SplatRecord) -> Quad {
    let half = 0.5 * params.viewport.zw;
    let w = s.clip.w;
    let ndc = s.clip.xy / w;
    var q: Quad;
    q.centre = params.viewport.xy + vec2<f32>(ndc.x + 1.0, 1.0 - ndc.y) * half;
    q.a = vec2<f32>(s.axes.x, -s.axes.y) / w * half;
    q.b = vec2<f32>(s.axes.z, -s.axes.w) / w * half;
    return q;
}

// Whether the rasteriser would draw the record at all: a quad of some area
// with its depth inside the clip volume.
fn drawn(s: SplatRecord) -> bool {
    let w = s.clip.w;
    let det = s.axes.x * s.axes.w - s.axes.y * s.axes.z;
    return w > 0.0 && s.clip.z >= 0.0 && s.clip.z <= w && det != 0.0;
}

// Tile rectangle (x0 | y0 << 16, x1 | y1 << 16), x1 and y1 exclusive; empty
// when the quad misses the scissor.
fn tile_rect(s: SplatRecord) -> vec2<u32> {
    if (!drawn(s)) {
        return vec2<u32>(0u);
    }
    let q = record_quad(s);
    // The drawn part lies in the quad (corner box) and in the ellipse of
    // the cut (see splat_reach): the smaller of their two boxes.
    let rho = min(2.0 / max(s.extent, 1e-6), sqrt(2.0));
    let reach = min(abs(q.a) + abs(q.b), rho * sqrt(q.a * q.a + q.b * q.b));
    let lo = max(q.centre - reach, vec2<f32>(params.scissor.xy));
    let hi = min(q.centre + reach, vec2<f32>(params.scissor.zw));
    if (any(lo >= hi)) {
        return vec2<u32>(0u);
    }
    let t0 = vec2<u32>(lo) / tile_size;
    let t1 = min((vec2<u32>(ceil(hi)) + tile_size - 1u) / tile_size, params.tiles);
    return vec2<u32>(t0.x | (t0.y << 16u), t1.x | (t1.y << 16u));
}

// Which tiles of the rectangle the splat can reach. What a quad draws lies
// within its corner box (u, v in [-1, 1]) and within the cut at quad offset
// 2 (a disc of 2 / extent in u, v), so within the disc of radius
// rho = min(2 / extent, sqrt 2) in (u, v). A tile takes the splat when the
// square spanned by its pixel centres, taken to (u, v) (a parallelogram),
// meets that disc: the centre lies in the square, or an edge of the
// parallelogram comes within rho of the origin.
struct Reach {
    centre: vec2<f32>,
    inverse: vec4<f32>,  // pixel offset to (u, v)
    rho2: f32,
}

fn splat_reach(s: SplatRecord) -> Reach {
    let q = record_quad(s);
    let k = 1.0 / (q.a.x * q.b.y - q.b.x * q.a.y);
    let rho = min(2.0 / max(s.extent, 1e-6), sqrt(2.0));
    return Reach(q.centre, vec4<f32>(q.b.y * k, -q.a.y * k, -q.b.x * k, q.a.x * k), rho * rho);
}

fn to_uv(r: Reach, d: vec2<f32>) -> vec2<f32> {
    return vec2<f32>(r.inverse.x * d.x + r.inverse.z * d.y, r.inverse.y * d.x + r.inverse.w * d.y);
}

// Squared distance from the origin to the segment p0..p1.
fn segment_distance2(p0: vec2<f32>, p1: vec2<f32>) -> f32 {
    let e = p1 - p0;
    let t = clamp(-dot(p0, e) / max(dot(e, e), 1e-30), 0.0, 1.0);
    let p = p0 + t * e;
    return dot(p, p);
}

fn reaches(r: Reach, tile: vec2<u32>) -> bool {
    // The square of the tile's pixel centres (the only points the
    // compositing tests), a hundredth of a pixel wider and the disc a
    // little larger against rounding.
    let lo = vec2<f32>(tile) * f32(tile_size) + 0.49;
    let hi = lo + (f32(tile_size) - 0.98);
    if (all(r.centre >= lo) && all(r.centre <= hi)) {
        return true;
    }
    let p00 = to_uv(r, lo - r.centre);
    let p10 = to_uv(r, vec2<f32>(hi.x, lo.y) - r.centre);
    let p11 = to_uv(r, hi - r.centre);
    let p01 = to_uv(r, vec2<f32>(lo.x, hi.y) - r.centre);
    let nearest = min(min(segment_distance2(p00, p10), segment_distance2(p10, p11)),
                      min(segment_distance2(p11, p01), segment_distance2(p01, p00)));
    return nearest <= r.rho2 * (1.0 + 1e-4);
}

fn rect_count(s: SplatRecord, r: vec2<u32>) -> u32 {
    if (r.x == r.y) {
        return 0u;
    }
    let reach = splat_reach(s);
    var n = 0u;
    for (var y = r.x >> 16u; y < (r.y >> 16u); y += 1u) {
        for (var x = r.x & 0xFFFFu; x < (r.y & 0xFFFFu); x += 1u) {
            n += select(0u, 1u, reaches(reach, vec2<u32>(x, y)));
        }
    }
    return n;
}

@compute @workgroup_size(256)
fn count_tiles(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_index) t: u32) {
    if (t == 0u) {
        atomicStore(&block_total, 0u);
    }
    workgroupBarrier();
    let visible = indirect_args.instance_count;
    let first = group.x * block_records + t * slots_per_invocation;
    var sum = 0u;
    for (var k = 0u; k < slots_per_invocation; k += 1u) {
        let slot = first + k;
        if (slot < visible) {
            let record = splat_records[slot];
            let r = tile_rect(record);
            splat_tiles[slot] = r;
            sum += rect_count(record, r);
        }
    }
    invocation_sums[group.x * block_invocations + t] = sum;
    atomicAdd(&block_total, sum);
    workgroupBarrier();
    if (t == 0u) {
        block_sums[group.x] = atomicLoad(&block_total);
    }
}

@compute @workgroup_size(256)
fn scan_blocks(@builtin(local_invocation_index) t: u32) {
    let blocks = (indirect_args.instance_count + block_records - 1u) / block_records;
    if (t == 0u) {
        carry = 0u;
    }
    for (var base = 0u; base < blocks; base += 256u) {
        let i = base + t;
        scan[t] = select(0u, block_sums[i], i < blocks);
        let total = scan_256(t);
        let offset = workgroupUniformLoad(&carry);
        if (i < blocks) {
            block_sums[i] = offset + scan[t];
        }
        workgroupBarrier();
        if (t == 0u) {
            carry = offset + total;
        }
    }
    let pairs = workgroupUniformLoad(&carry);
    if (t == 0u) {
        // A raster frame sorts nothing.
        let kept = select(min(pairs, params.pair_capacity), 0u, raster_only());
        pair_count.x = (kept + chunk_pairs - 1u) / chunk_pairs;
        pair_count.y = 1u;
        pair_count.z = 1u;
        pair_count.pairs = pairs;
        // Lists cut short would leave splats out: the raster pass that
        // follows the compositing then draws every visible splat instead.
        fallback_args.vertex_count = 4u;
        let fallback = pairs > params.pair_capacity || raster_only();
        fallback_args.instance_count = select(0u, indirect_args.instance_count, fallback);
        fallback_args.first_vertex = 0u;
        fallback_args.first_instance = 0u;
    }
}

@compute @workgroup_size(256)
fn write_pairs(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_index) t: u32) {
    let visible = indirect_args.instance_count;
    let first = group.x * block_records + t * slots_per_invocation;
    scan[t] = invocation_sums[group.x * block_invocations + t];
    scan_256(t);
    var at = block_sums[group.x] + scan[t];
    let capacity = params.pair_capacity;
    for (var k = 0u; k < slots_per_invocation; k += 1u) {
        let slot = first + k;
        if (slot >= visible) {
            break;
        }
        let r = splat_tiles[slot];
        if (r.x == r.y) {
            continue;
        }
        let reach = splat_reach(splat_records[slot]);
        let x0 = r.x & 0xFFFFu;
        let x1 = r.y & 0xFFFFu;
        for (var y = r.x >> 16u; y < (r.y >> 16u); y += 1u) {
            for (var x = x0; x < x1; x += 1u) {
                if (!reaches(reach, vec2<u32>(x, y))) {
                    continue;
                }
                if (at < capacity) {
                    pair_keys[at] = y * params.tiles.x + x;
                    pair_records[at] = slot;
                }
                at += 1u;
            }
        }
    }
}
