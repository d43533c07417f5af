// Tile renderer, compositing: one workgroup per 16 x 16 pixel tile, one
// invocation per column of 16 pixels (a staged splat is read once for the
// column, whose pixels stay in registers: on a CPU adapter that halves the
// cost against an invocation per pixel). The tile's run of the sorted pairs
// holds its splat records in draw order (back to front); the workgroup walks
// it from the end, front to back, in batches of 256 records staged in
// workgroup memory, and each pixel accumulates colour and transmittance
// until the transmittance drops below 1/255 (what is left could not change
// the pixel by a step of 8 bits). The workgroup stops once every pixel has.
// Each splat's alpha at a pixel is the raster path's: the quad offset of
// the pixel's centre, the same cut at offset 2, the peak alpha times
// exp(-r^2), colour and alpha clamped to [0, 1] as a normalised target
// stores them.
// The pixel gets colour + transmittance * background, which is what "over"
// blending back to front onto the background gives.
//
// A workgroup per tile of the band's rows (first_row on). Pixels outside
// the scissor get the background, and so does every pixel of a frame the
// raster fallback draws (pairs beyond the lists, another display mode, a
// hit query): that pass then draws the splats over it.

const batch: u32 = 256u;
const max_radius: f32 = 2.0;
const min_transmittance: f32 = 1.0 / 255.0;

// A staged splat: centre in target pixels and the quad's extent, the
// inverse of its axis matrix (pixel offset to corner coordinates u, v in
// [-1, 1]), and the colour (rgb clamped as the target stores it). Only
// records the binning kept (a quad of some area) are staged.
var<workgroup> staged_shape: array<vec4<f32>, batch>;
var<workgroup> staged_inverse: array<vec4<f32>, batch>;
var<workgroup> staged_color: array<vec4<f32>, batch>;
var<workgroup> busy: atomic<u32>;  // columns still taking splats

fn stage(slot: u32, s: SplatRecord) {
    let half = 0.5 * params.viewport.zw;
    let w = s.clip.w;
    let ndc = s.clip.xy / w;
    let a = vec2<f32>(s.axes.x, -s.axes.y) / w * half;
    let b = vec2<f32>(s.axes.z, -s.axes.w) / w * half;
    let k = 1.0 / (a.x * b.y - b.x * a.y);
    let centre = params.viewport.xy + vec2<f32>(ndc.x + 1.0, 1.0 - ndc.y) * half;
    staged_shape[slot] = vec4<f32>(centre, s.extent, 0.0);
    staged_inverse[slot] = vec4<f32>(b.y * k, -a.y * k, -b.x * k, a.x * k);
    let color = vec4<f32>(unpack2x16float(s.color.x), unpack2x16float(s.color.y));
    staged_color[slot] = vec4<f32>(clamp(color.rgb, vec3<f32>(0.0), vec3<f32>(1.0)), color.a);
}

// The column's pixels are tested one by one, without an early skip of rows
// or columns the splat misses: on llvmpipe any such test in this loop cost
// more than it saved.
@compute @workgroup_size(tile_size)
fn composite(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_index) t: u32) {
    let tile_xy = vec2<u32>(group.x, group.y + params.first_row);
    let range = tile_ranges[tile_xy.y * params.tiles.x + tile_xy.x];
    let top = tile_xy * tile_size + vec2<u32>(t, 0u);
    let column_inside = top.x >= params.scissor.x && top.x < params.scissor.z;

    var color: array<vec3<f32>, tile_size>;
    var transmittance: array<f32, tile_size>;
    var left = 0u;  // bit per pixel still taking splats
    for (var k = 0u; k < tile_size; k += 1u) {
        color[k] = vec3<f32>(0.0);
        transmittance[k] = 1.0;
        let y = top.y + k;
        if (column_inside && y >= params.scissor.y && y < params.scissor.w) {
            left |= 1u << k;
        }
    }
    if (t == 0u) {
        atomicStore(&busy, 0u);
    }
    workgroupBarrier();
    if (left != 0u) {
        atomicAdd(&busy, 1u);
    }
    let x = f32(top.x) + 0.5;

    var end = select(range.y, range.x, fallback_args.y != 0u);
    loop {
        if (end <= range.x || workgroupUniformLoad(&busy) == 0u) {
            break;
        }
        let count = min(batch, end - range.x);
        for (var j = t; j < count; j += tile_size) {
            let slot = pair_records[end - 1u - j];
            stage(j, splat_records[slot]);
        }
        workgroupBarrier();
        if (left != 0u) {
            for (var i = 0u; i < count; i += 1u) {
                let shape = staged_shape[i];
                let m = staged_inverse[i];
                let dx = x - shape.x;
                for (var k = 0u; k < tile_size; k += 1u) {
                    if ((left & (1u << k)) == 0u) {
                        continue;
                    }
                    let dy = f32(top.y + k) + 0.5 - shape.y;
                    let uv = vec2<f32>(m.x * dx + m.z * dy, m.y * dx + m.w * dy);
                    let q = uv * shape.z;
                    let r2 = dot(q, q);
                    if (max(abs(uv.x), abs(uv.y)) <= 1.0 && r2 <= max_radius * max_radius) {
                        let c = staged_color[i];
                        let alpha = clamp(c.w * exp(-r2), 0.0, 1.0);
                        color[k] += transmittance[k] * alpha * c.rgb;
                        transmittance[k] *= 1.0 - alpha;
                        if (transmittance[k] < min_transmittance) {
                            left &= ~(1u << k);
                        }
                    }
                }
                if (left == 0u) {
                    atomicSub(&busy, 1u);
                    break;
                }
            }
        }
        end -= count;
        workgroupBarrier();
    }

    for (var k = 0u; k < tile_size; k += 1u) {
        let pixel = top + vec2<u32>(0u, k);
        if (all(pixel < params.target_size)) {
            var out = params.background.rgb;
            if (all(pixel >= params.scissor.xy) && all(pixel < params.scissor.zw)) {
                out = color[k] + transmittance[k] * params.background.rgb;
            }
            textureStore(picture, pixel, vec4<f32>(out, 1.0));
        }
    }
}
