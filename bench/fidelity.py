"""How far each tool's renderings are from a plain full-resolution Lanczos3 rendering of the source.

The distance is the mean absolute difference per channel (0-255), premultiplied; a source's figure is
the largest over its renderings. Reductions are compared with libvips' resize (no pre-shrink);
enlargements, where libvips interpolates instead of applying the kernel, with a Lanczos3 computed
here in double precision, in a process of its own (`fidelity.py SOURCE FIT RENDERING=SIZE...`) so
that several run on the cores at once.
"""

import os
import re
import subprocess
import sys
import tempfile


def vips(*args):
    return subprocess.run(["vips", *[str(a) for a in args]], check=True, capture_output=True,
                          text=True).stdout.strip()


def header(path, field):
    return int(subprocess.run(["vipsheader", "-f", field, path], check=True,
                              capture_output=True, text=True).stdout.strip())


def reference_source(source, fit, tmp):
    """The source as 8-bit RGBA, centre-cropped to a square for "cover", premultiplied, and the
    side of that square."""
    # 16-bit and grey sources as 8-bit sRGB first, as the program reads them.
    srgb = os.path.join(tmp, "srgb.v")
    vips("colourspace", source, srgb, "srgb")
    rgba = os.path.join(tmp, "rgba.v")
    if header(srgb, "bands") == 3:
        vips("bandjoin_const", srgb, rgba, "255")
    else:
        vips("copy", srgb, rgba)
    width, height = header(rgba, "width"), header(rgba, "height")
    if fit == "cover":
        side = min(width, height)
        cropped = os.path.join(tmp, "crop.v")
        vips("extract_area", rgba, cropped, (width - side) // 2, (height - side) // 2, side, side)
        rgba = cropped
        width = side
    premultiplied = os.path.join(tmp, "pre.v")
    vips("premultiply", rgba, premultiplied)
    return premultiplied, width


def reduced_reference(premultiplied, side, size, tmp):
    """A plain Lanczos3 reduction (no pre-shrink) of the square source to `size`, made by libvips,
    premultiplied, in double precision."""
    import numpy as np

    resampled = os.path.join(tmp, f"r{size}.raw")
    vips("resize", premultiplied, resampled, size / side,
         "--kernel", "lanczos3", "--gap", "0")
    return np.fromfile(resampled, dtype=np.float32).reshape(size, size, 4).astype(np.float64)


def difference_from(rendering, resampled):
    """Mean absolute difference per channel between a rendering and the premultiplied `resampled`
    reference, which is first unpremultiplied by its unclamped alpha, rounded and clamped to eight
    bits, as a rendering is. Both are compared premultiplied: the colour hidden under a fully
    transparent pixel is not part of the picture."""
    import numpy as np
    from PIL import Image

    alpha = resampled[..., 3:4]
    with np.errstate(divide="ignore", invalid="ignore"):
        colour = np.where(alpha > 0, resampled[..., :3] * 255 / alpha, 0)
    reference = np.clip(np.floor(np.concatenate([colour, alpha], axis=2) + 0.5), 0, 255)
    with Image.open(rendering) as image:
        ours = np.asarray(image.convert("RGBA"), dtype=np.float64)
    difference = [np.abs(a - b) for a, b in zip(split_premultiplied(ours),
                                                split_premultiplied(reference))]
    return float((difference[0].sum() + difference[1].sum()) / ours.size)


def lanczos3_weights(source_size, size):
    """The size x source_size matrix of a centred Lanczos3 resampling (pixel centres aligned, the
    kernel widened by the factor when reducing, edge pixels repeated beyond the border), each row
    summing to one."""
    import numpy as np
    ratio = source_size / size
    widen = max(ratio, 1.0)
    reach = int(np.ceil(3 * widen)) + 1
    centres = (np.arange(size) + 0.5) * ratio - 0.5
    taps = np.arange(-reach, source_size + reach)
    x = (taps[None, :] - centres[:, None]) / widen
    kernel = np.where(np.abs(x) < 3, np.sinc(x) * np.sinc(x / 3), 0.0)
    weights = np.zeros((size, source_size))
    for column, tap in enumerate(np.clip(taps, 0, source_size - 1)):
        weights[:, tap] += kernel[:, column]
    return weights / weights.sum(axis=1, keepdims=True)


def split_premultiplied(rgba):
    return rgba[..., :3] * (rgba[..., 3:4] / 255), rgba[..., 3:4]


def enlarged_reference(source, fit, size):
    """A plain Lanczos3 enlargement of the (square) source to `size`, premultiplied, in double
    precision."""
    import numpy as np
    from PIL import Image

    with Image.open(source) as image:
        rgba = np.asarray(image.convert("RGBA"), dtype=np.float64)
    if fit == "cover":
        height, width = rgba.shape[:2]
        side = min(width, height)
        top, left = (height - side) // 2, (width - side) // 2
        rgba = rgba[top:top + side, left:left + side]
    colour, alpha = split_premultiplied(rgba)
    pixels = np.concatenate([colour, alpha], axis=2)
    rows = lanczos3_weights(pixels.shape[0], size)
    columns = lanczos3_weights(pixels.shape[1], size)
    return np.einsum("xj,yjc->yxc", columns, np.einsum("yi,ixc->yxc", rows, pixels))


def enlarged_differences(source, fit, renderings_and_sizes):
    """difference_from each (rendering, size) to the enlargement of the source, each size's
    enlargement computed once."""
    references = {}
    differences = []
    for rendering, size in renderings_and_sizes:
        if size not in references:
            references[size] = enlarged_reference(source, fit, size)
        differences.append(difference_from(rendering, references[size]))
    return differences


def enlarged_differences_apart(source, fit, renderings_and_sizes):
    """enlarged_differences in a process of its own."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), source, fit,
                           *[f"{r}={s}" for r, s in renderings_and_sizes]],
                          check=True, capture_output=True, text=True)
    return [float(line) for line in done.stdout.split()]


def file_name_safe(text):
    """The base name Brimvane makes of a file name: runs outside [A-Za-z0-9._-] become one "_",
    leading and trailing ".", "_" and "-" go, "icon" if nothing is left."""
    cleaned = re.sub(r"_+", "_", re.sub(r"[^A-Za-z0-9._-]+", "_", text.strip()))
    return cleaned.strip("._-") or "icon"


def kit_base_name(tool, source, naming):
    """The base of the file names a tool gives the renderings of one source: the peers keep the
    source's name as it is, Brimvane (and its previous binary) makes it safe."""
    if naming == "fixed":
        return "icon"
    stem = os.path.splitext(os.path.basename(source))[0]
    return file_name_safe(stem) if tool in ("brimvane", "baseline") else stem


def worst_differences(workload, source, outputs, work):
    """{tool: the largest mean absolute difference over the tool's renderings of one source} for
    the kits in `outputs` ({tool: output folder})."""
    def rendering(tool, size):
        base = kit_base_name(tool, source, workload["naming"])
        return os.path.join(outputs[tool], "PNG", f"{base}_{size}x{size}.png")

    worst = {tool: 0.0 for tool in outputs}
    with tempfile.TemporaryDirectory(dir=work) as tmp:
        premultiplied, side = reference_source(source, workload["fit"], tmp)
        for size in [s for s in workload["sizes"] if s <= side]:
            reference = reduced_reference(premultiplied, side, size, tmp)
            for tool in outputs:
                worst[tool] = max(worst[tool], difference_from(rendering(tool, size), reference))
    enlarged = [(tool, size) for tool in outputs for size in workload["sizes"] if size > side]
    if enlarged:
        differences = enlarged_differences_apart(
            source, workload["fit"], [(rendering(tool, size), size) for tool, size in enlarged])
        for (tool, _), difference in zip(enlarged, differences):
            worst[tool] = max(worst[tool], difference)
    return worst


if __name__ == "__main__":
    source_path, fit_mode = sys.argv[1:3]
    pairs = [pair.rsplit("=", 1) for pair in sys.argv[3:]]
    for value in enlarged_differences(source_path, fit_mode, [(r, int(s)) for r, s in pairs]):
        print(value)
