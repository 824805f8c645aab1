"""The benchmark's inputs: eight or more per workload kind, drawn here or taken from Debian packages.

Logos are drawn with Pillow (deterministic: no randomness, one font from fonts-dejavu-core);
photos are re-encoded with libvips from the wallpapers of plasma-workspace-wallpapers (one,
a 4096x4096 WebP, with Pillow from two of them); icon sets
are taken from oxygen-icon-theme and adwaita-icon-theme. Every file is made once into
bench/work/inputs and reused by later runs.
"""

import json
import math
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WALLPAPERS = "/usr/share/wallpapers"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
ICONS_PER_SET = 10

# (name, file inside WALLPAPERS, stored as: None for the file as it is, or (format, longest side,
# libvips save options)). Sizes are only ever reduced.
PHOTOS = [
    ("progressive_jpeg_5120", "Volna/contents/images/5120x2880.jpg", None),
    ("baseline_jpeg_5120", "Altai/contents/images/5120x2880.png", ("jpg", 5120, "Q=92")),
    ("baseline_jpeg_2560", "BytheWater/contents/images/2560x1600.jpg", None),
    ("progressive_jpeg_2560", "ColorfulCups/contents/images/2560x1600.jpg", None),
    ("webp_3840", "Kokkini/contents/images/3840x2160.png", ("webp", 3840, "Q=90")),
    ("webp_1920", "FallenLeaf/contents/images/2560x1600.jpg", ("webp", 1920, "Q=85")),
    ("png_1920", "Path/contents/images/1920x1080.jpg", ("png", 1920, "compression=1")),
    ("portrait_jpeg_1920", "Altai/contents/images/1080x1920.png", ("jpg", 1920, "Q=90")),
]

# (name, theme folder, size folder, category)
ICON_SETS = [
    ("oxygen_256_apps", "oxygen/base", "256x256", "apps"),
    ("oxygen_256_places", "oxygen/base", "256x256", "places"),
    ("oxygen_256_devices", "oxygen/base", "256x256", "devices"),
    ("oxygen_256_mimetypes", "oxygen/base", "256x256", "mimetypes"),
    ("oxygen_48_apps", "oxygen/base", "48x48", "apps"),
    ("oxygen_48_actions", "oxygen/base", "48x48", "actions"),
    ("adwaita_48_places", "Adwaita", "48x48", "places"),
    ("adwaita_48_mimetypes", "Adwaita", "48x48", "mimetypes"),
]


# ---- logos -------------------------------------------------------------------------------------

def supersampled(size, draw_at, scale=4):
    """An RGBA picture of `size` drawn by `draw_at(image, scale)` at `scale` times the size and
    reduced, which gives every edge anti-aliasing."""
    from PIL import Image

    big = Image.new("RGBA", (size * scale, size * scale), (0, 0, 0, 0))
    draw_at(big, scale)
    return big.resize((size, size), Image.LANCZOS)


def gradient(size, start, end, angle_degrees):
    """A linear gradient of RGBA colours across a square, at the given angle."""
    from PIL import Image

    # Rotated at twice the size and cropped, so that no corner is left outside the ramp.
    ramp = Image.linear_gradient("L").resize((2 * size, 2 * size), Image.BICUBIC)
    ramp = ramp.rotate(angle_degrees, resample=Image.BICUBIC)
    ramp = ramp.crop((size // 2, size // 2, size // 2 + size, size // 2 + size))
    return Image.composite(Image.new("RGBA", (size, size), end),
                           Image.new("RGBA", (size, size), start), ramp)


def soft_shadow(mask, offset, blur, opacity):
    from PIL import Image, ImageChops, ImageFilter

    shadow = mask.filter(ImageFilter.GaussianBlur(blur))
    shadow = ImageChops.offset(shadow, offset, offset)
    alpha = shadow.point(lambda v: int(v * opacity))
    black = Image.new("RGBA", mask.size, (10, 14, 30, 255))
    black.putalpha(alpha)
    return black


def shape_mask(size, draw_shape, scale=4):
    from PIL import Image, ImageDraw

    big = Image.new("L", (size * scale, size * scale), 0)
    draw_shape(ImageDraw.Draw(big), scale)
    return big.resize((size, size), Image.LANCZOS)


def layer(size, fill, mask):
    """`fill` (an RGBA picture or colour) cut out by `mask`."""
    from PIL import Image

    picture = fill if isinstance(fill, Image.Image) else Image.new("RGBA", (size, size), fill)
    out = picture.copy()
    out.putalpha(Image.composite(picture.getchannel("A"), Image.new("L", (size, size), 0), mask))
    return out


def logo_gradient(size):
    """Diagonal gradients, a radial disc, a soft drop shadow and anti-aliased edges."""
    from PIL import Image

    tile = shape_mask(size, lambda d, s: d.rounded_rectangle(
        [80 * s, 80 * s, (size - 80) * s, (size - 80) * s], radius=180 * s, fill=255))
    disc = shape_mask(size, lambda d, s: d.ellipse(
        [300 * s, 260 * s, (size - 300) * s, (size - 340) * s], fill=255))
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    out.alpha_composite(soft_shadow(tile, 24, 30, 0.55))
    out.alpha_composite(layer(size, gradient(size, (36, 99, 235, 255), (168, 85, 247, 255), 45),
                              tile))
    radial = Image.radial_gradient("L").resize((size, size), Image.BICUBIC)
    glow = Image.composite(Image.new("RGBA", (size, size), (251, 191, 36, 255)),
                           Image.new("RGBA", (size, size), (255, 250, 230, 255)), radial)
    out.alpha_composite(soft_shadow(disc, 12, 18, 0.4))
    out.alpha_composite(layer(size, glow, disc))
    return out


def logo_shadow(size):
    """Flat shapes over a wide, very soft shadow."""
    from PIL import Image

    shapes = shape_mask(size, lambda d, s: (
        d.ellipse([180 * s, 180 * s, 600 * s, 600 * s], fill=255),
        d.rectangle([430 * s, 430 * s, 860 * s, 860 * s], fill=255)))
    out = soft_shadow(shapes, 40, 60, 0.7)
    out.alpha_composite(layer(size, (16, 185, 129, 255), shapes))
    return out


def logo_text(size):
    """Anti-aliased lettering in two weights on a transparent background."""
    from PIL import ImageFont

    def draw(image, scale):
        from PIL import ImageDraw

        draw = ImageDraw.Draw(image)
        big = ImageFont.truetype(FONT, 300 * scale)
        small = ImageFont.truetype(FONT, 96 * scale)
        draw.text((110 * scale, 250 * scale), "Bv", font=big, fill=(30, 41, 59, 255))
        draw.text((120 * scale, 640 * scale), "HOLLOW STAR", font=small, fill=(220, 38, 38, 255))
        draw.text((120 * scale, 770 * scale), "icon kits", font=small, fill=(71, 85, 105, 200))

    return supersampled(size, draw, scale=2)


def logo_photo_in_shape(size, photo):
    """A photograph cut out by a rounded shape with a thin ring."""
    from PIL import Image

    with Image.open(photo) as source:
        side = min(source.size)
        crop = source.crop(((source.width - side) // 2, (source.height - side) // 2,
                            (source.width + side) // 2, (source.height + side) // 2))
        picture = crop.convert("RGBA").resize((size, size), Image.LANCZOS)
    mask = shape_mask(size, lambda d, s: d.rounded_rectangle(
        [60 * s, 60 * s, (size - 60) * s, (size - 60) * s], radius=300 * s, fill=255))
    out = layer(size, picture, mask)
    ring = shape_mask(size, lambda d, s: d.rounded_rectangle(
        [60 * s, 60 * s, (size - 60) * s, (size - 60) * s], radius=300 * s, outline=255,
        width=14 * s))
    out.alpha_composite(layer(size, (255, 255, 255, 255), ring))
    return out


def logo_sparse(size):
    """A small mark in one corner of a mostly transparent canvas."""
    from PIL import Image

    mark = shape_mask(size, lambda d, s: (
        d.polygon([(120 * s, 300 * s), (220 * s, 110 * s), (320 * s, 300 * s)], fill=255),
        d.ellipse([340 * s, 200 * s, 420 * s, 280 * s], fill=255)))
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    out.alpha_composite(layer(size, gradient(size, (234, 88, 12, 255), (190, 18, 60, 255), 0),
                              mark))
    return out


def logo_opaque(size):
    """A full-bleed square with no transparency at all: background gradient, stripes, a disc."""
    from PIL import Image

    out = gradient(size, (15, 23, 42, 255), (51, 65, 85, 255), 30)
    stripes = shape_mask(size, lambda d, s: [
        d.polygon([(x * s, 0), ((x + 60) * s, 0), ((x - 340) * s, size * s),
                   ((x - 400) * s, size * s)], fill=255) for x in range(0, size + 400, 180)])
    out.alpha_composite(layer(size, (255, 255, 255, 40), stripes))
    disc = shape_mask(size, lambda d, s: d.ellipse(
        [260 * s, 260 * s, (size - 260) * s, (size - 260) * s], fill=255))
    out.alpha_composite(layer(size, (250, 204, 21, 255), disc))
    out.putalpha(255)
    return out


def logo_line_art(size):
    """Thin anti-aliased strokes, drawn at 512 so that the larger sizes are enlargements."""
    def draw(image, scale):
        from PIL import ImageDraw

        draw = ImageDraw.Draw(image)
        for i in range(8):
            inset = (40 + i * 24) * scale
            draw.rounded_rectangle([inset, inset, size * scale - inset, size * scale - inset],
                                   radius=(90 - i * 8) * scale, outline=(37, 99, 235, 255),
                                   width=3 * scale)
        for i in range(24):
            angle = i * math.pi / 12
            cx = cy = size * scale / 2
            draw.line([(cx, cy), (cx + math.cos(angle) * 200 * scale,
                                  cy + math.sin(angle) * 200 * scale)],
                      fill=(220, 38, 38, 255), width=2 * scale)

    return supersampled(size, draw)


def make_logos(folder, photo):
    os.makedirs(folder, exist_ok=True)
    paths = []
    flat = os.path.join(folder, "flat.png")
    if not os.path.exists(flat):
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "sample_logo.py"),
                        flat + ".part", "1024"], check=True)
        os.replace(flat + ".part", flat)
    paths.append(flat)
    drawings = [("gradient", 1024, logo_gradient), ("soft_shadow", 1024, logo_shadow),
                ("text", 1024, logo_text),
                ("photo_in_shape", 1024, lambda s: logo_photo_in_shape(s, photo)),
                ("mostly_transparent", 1024, logo_sparse), ("opaque", 1024, logo_opaque),
                ("line_art_512", 512, logo_line_art)]
    for name, size, draw in drawings:
        path = os.path.join(folder, name + ".png")
        if not os.path.exists(path):
            picture = draw(size)
            if name == "opaque":
                picture = picture.convert("RGB")
            picture.save(path + ".part", format="PNG")
            os.replace(path + ".part", path)
        paths.append(path)
    return paths


# ---- photos and icons --------------------------------------------------------------------------

def make_photos(folder):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for name, wallpaper, encoding in PHOTOS:
        source = os.path.join(WALLPAPERS, wallpaper)
        if encoding is None:
            path = os.path.join(folder, name + os.path.splitext(source)[1])
            if not os.path.exists(path):
                shutil.copyfile(source, path)
            paths.append(path)
            continue
        kind, side, options = encoding
        path = os.path.join(folder, f"{name}.{kind}")
        if not os.path.exists(path):
            # Photographs come without an alpha channel, at most `side` pixels on the long side.
            scaled = path + ".v"
            subprocess.run(["vips", "thumbnail", source, scaled, str(side), "--size", "down"],
                           check=True)
            subprocess.run(["vips", "copy", scaled, f"{path}.part.{kind}[{options}]"],
                           check=True)
            os.remove(scaled)
            os.replace(f"{path}.part.{kind}", path)
        paths.append(path)
    paths.append(make_square_webp(folder))
    return paths


# A square WebP photo larger than any wallpaper's short side: two wallpapers one above the other,
# the centred 4096x4096 kept (a kit with "cover" holds the whole picture).
SQUARE_WEBP = ("webp_square_4096", "Volna/contents/images/5120x2880.jpg",
               "SafeLanding/contents/images/5120x2880.jpg", 4096)


def make_square_webp(folder):
    from PIL import Image

    name, upper, lower, side = SQUARE_WEBP
    path = os.path.join(folder, name + ".webp")
    if not os.path.exists(path):
        halves = [Image.open(os.path.join(WALLPAPERS, f)).convert("RGB") for f in (upper, lower)]
        width, height = halves[0].size
        stacked = Image.new("RGB", (width, 2 * height))
        for i, half in enumerate(halves):
            stacked.paste(half, (0, i * height))
        left, top = (width - side) // 2, height - side // 2
        stacked.crop((left, top, left + side, top + side)).save(path + ".part", format="WEBP",
                                                                quality=90)
        os.replace(path + ".part", path)
    return path


def make_icon_sets(folder):
    sets = []
    for name, theme, size, category in ICON_SETS:
        source = os.path.join("/usr/share/icons", theme, size, category)
        target = os.path.join(folder, name)
        os.makedirs(target, exist_ok=True)
        files = sorted(f for f in os.listdir(source)
                       if f.endswith(".png") and "symbolic" not in f and
                       not os.path.islink(os.path.join(source, f)))[:ICONS_PER_SET]
        for file in files:
            path = os.path.join(target, file)
            if not os.path.exists(path):
                shutil.copyfile(os.path.join(source, file), path)
        sets.append((name, [os.path.join(target, f) for f in files]))
    return sets


def make_corpus(inputs):
    """Every input, by workload kind: {"logo": [(name, [paths])], "photo": ..., "icons": ...}."""
    photos = make_photos(os.path.join(inputs, "photos"))
    logos = make_logos(os.path.join(inputs, "logos"), photos[2])
    return {
        "logo": [(os.path.splitext(os.path.basename(p))[0], [p]) for p in logos],
        "photo": [(os.path.splitext(os.path.basename(p))[0], [p]) for p in photos],
        "icons": make_icon_sets(os.path.join(inputs, "icons")),
    }


if __name__ == "__main__":
    json.dump(make_corpus(sys.argv[1]), sys.stdout)
