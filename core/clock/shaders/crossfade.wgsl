// Lays the old look's frame over the new one with a falling opacity. One
// triangle covers the window; the old frame has the window's size, so a
// window pixel is a frame texel and no sampler is needed.

@group(0) @binding(0)
var old_frame: texture_2d<f32>;
// The share of the old frame still seen, the same in all four lanes.
@group(0) @binding(1)
var<uniform> opacity: vec4<f32>;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    // Vertices 0, 1, 2 give (-1, -1), (3, -1), (-1, 3).
    let x = f32((i << 1u) & 2u) * 2.0 - 1.0;
    let y = f32(i & 2u) * 2.0 - 1.0;
    return vec4<f32>(x, y, 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let texel = textureLoad(old_frame, vec2<i32>(position.xy), 0);
    // The old frame is opaque, so this is a premultiplied colour that blends
    // as opacity x old + (1 - opacity) x new.
    return texel * opacity;
}
