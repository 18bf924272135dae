// Fades one glyph into the next, pixel by pixel: strokes that both glyphs
// share stay steady. The quad covers the union of both glyphs' rectangles.

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) tex_coords: vec2<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
};

struct Fade {
    // x, y, width, height in window pixels.
    from_rect: vec4<f32>,
    to_rect: vec4<f32>,
    progress: f32,
};

@group(0) @binding(0)
var from_texture: texture_2d<f32>;
@group(0) @binding(1)
var to_texture: texture_2d<f32>;
@group(0) @binding(2)
var glyph_sampler: sampler;

@group(1) @binding(0)
var<uniform> fade: Fade;

@vertex
fn vs_main(model: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = vec4<f32>(model.position, 1.0);
    return out;
}

// The texel of `t` under the window pixel, transparent outside its rectangle.
fn glyph_texel(t: texture_2d<f32>, rect: vec4<f32>, pixel: vec2<f32>) -> vec4<f32> {
    let uv = (pixel - rect.xy) / rect.zw;
    let color = textureSampleLevel(t, glyph_sampler, uv, 0.0);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
        return vec4<f32>(0.0, 0.0, 0.0, 0.0);
    }
    return color;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    // The fragment position is the pixel's centre in window pixels.
    let pixel = in.clip_position.xy;
    let from_color = glyph_texel(from_texture, fade.from_rect, pixel);
    let to_color = glyph_texel(to_texture, fade.to_rect, pixel);
    return mix(from_color, to_color, fade.progress);
}
