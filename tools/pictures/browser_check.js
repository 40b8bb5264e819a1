// Checks each animated picture in a real browser: headless Chromium shows the SVG at
// two moments of its animation, and each screenshot must show ink in exactly the cells
// where the recording, replayed through the terminal emulator (cast_screen), has a
// character at that moment; the two screenshots must differ where the program moved.
//
//   node tools/pictures/browser_check.js CAST_SCREEN CASTS_DIR SHOTS_DIR PROGRAM...
//
// The SVG goes into a page as it is, and the page pauses its animation at the moment
// (the Web Animations API): a screenshot of a running animation would land anywhere.
// First the SVG file itself is opened, as a reader's browser opens the README's image,
// and must paint its whole area in its background.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { PNG } = require('pngjs');

const [castScreen, castsDir, shotsDir, ...programs] = process.argv.slice(2);
if (!castScreen || programs.length === 0) {
    console.error('usage: node browser_check.js CAST_SCREEN CASTS_DIR SHOTS_DIR PROGRAM...');
    process.exit(2);
}

function readCast(file) {
    const lines = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.length > 0);
    const header = JSON.parse(lines[0]);
    const times = lines.slice(1).map((l) => JSON.parse(l)[0]);
    return { width: header.width, height: header.height, times };
}

// The middle of the longest gap between events inside [from, to] of the duration: a
// moment far from any change of frame, which svg-term places to a thousandth.
function quietMoment(times, from, to) {
    const end = times[times.length - 1];
    let best = null;
    for (let i = 1; i < times.length; ++i) {
        const a = Math.max(times[i - 1], from * end);
        const b = Math.min(times[i], to * end);
        if (b > a && (!best || b - a > best.b - best.a)) best = { a, b };
    }
    return best ? (best.a + best.b) / 2 : null;
}

function expectedScreen(cast, t) {
    const out = execFileSync(castScreen, [cast, t.toFixed(6)], { encoding: 'utf8' });
    return out.split('\n').slice(0, -1);
}

function geometry(svg, cols, rows) {
    const outer = svg.match(/^<svg [^>]*width="([\d.]+)" height="([\d.]+)"/);
    const box = svg.match(/viewBox="0 0 ([\d.]+) ([\d.]+)"/);
    const font = svg.match(/font-size="([\d.]+)"/);
    if (!outer || !box || !font) throw new Error('not an svg-term picture: no size, viewBox or font size');
    const scale = Number(outer[1]) / Number(box[1]);
    return {
        width: Math.ceil(Number(outer[1])),
        height: Math.ceil(Number(outer[2])),
        cell: 0.6 * Number(font[1]) * scale,   // svg-term's advance of a monospace cell
        row: (Number(box[2]) / rows) * scale,
        cols,
        rows,
    };
}

function pausedPage(svg, t, file) {
    const page = path.join(shotsDir, path.basename(file, '.png') + '.html');
    fs.writeFileSync(page, '<!DOCTYPE html><html><head><style>html,body{margin:0}</style></head><body>' + svg +
        '<script>for (const a of document.getAnimations()) { a.pause(); a.currentTime = ' + (t * 1000).toFixed(3) +
        '; }</script></body></html>');
    return page;
}

function screenshot(page, geo, file) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'browser-check-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile, '--hide-scrollbars',
        `--window-size=${geo.width},${geo.height}`, '--screenshot=' + path.resolve(file),
        'file://' + path.resolve(page)];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    try {
        execFileSync('chromium', args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60000 });
    } finally {
        fs.rmSync(profile, { recursive: true, force: true });
    }
    return PNG.sync.read(fs.readFileSync(file));
}

// The colour of svg-term's background, class "a", as [r, g, b].
function background(svg) {
    const m = svg.match(/\.a\{fill:#([0-9a-f]{6})\}/);
    if (!m) throw new Error('no background colour in the picture');
    return [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16));
}

// The cells that hold ink: any pixel off the background, a pixel in from the cell's edges.
function inkedCells(png, geo) {
    const px = (x, y) => {
        const i = (y * png.width + x) * 4;
        return [png.data[i], png.data[i + 1], png.data[i + 2]];
    };
    const bg = px(1, 1);  // the top-left corner, above the first row's glyphs
    const cells = new Set();
    for (let r = 0; r < geo.rows; ++r)
        for (let c = 0; c < geo.cols; ++c) {
            const x0 = Math.ceil(c * geo.cell) + 1, x1 = Math.min(Math.floor((c + 1) * geo.cell) - 1, png.width - 1);
            const y0 = Math.ceil(r * geo.row) + 1, y1 = Math.min(Math.floor((r + 1) * geo.row) - 1, png.height - 1);
            let ink = false;
            for (let y = y0; y <= y1 && !ink; ++y)
                for (let x = x0; x <= x1 && !ink; ++x) {
                    const p = px(x, y);
                    ink = Math.abs(p[0] - bg[0]) + Math.abs(p[1] - bg[1]) + Math.abs(p[2] - bg[2]) > 60;
                }
            if (ink) cells.add(`${r},${c}`);
        }
    return cells;
}

function lettered(rows) {
    const cells = new Set();
    rows.forEach((row, r) => [...row].forEach((ch, c) => { if (ch !== ' ') cells.add(`${r},${c}`); }));
    return cells;
}

function difference(a, b) {
    return [...a].filter((x) => !b.has(x));
}

const where = (cells) => cells.slice(0, 8).map((k) => '(' + k + ')').join(' ') + (cells.length > 8 ? ' ...' : '');

let failures = 0;
for (const program of programs) {
    const castFile = path.join(castsDir, program + '.cast');
    const svg = fs.readFileSync(path.join(castsDir, program + '.svg'), 'utf8');
    const cast = readCast(castFile);
    const geo = geometry(svg, cast.width, cast.height);
    // A recording with one chunk of output (userlist's listing) changes only once:
    // before it and after it.
    const moments = cast.times.length === 2
        ? [cast.times[0] / 2, (cast.times[0] + cast.times[1]) / 2]
        : [quietMoment(cast.times, 0.2, 0.5), quietMoment(cast.times, 0.55, 0.95)];
    const problems = [];
    const seen = [];
    const whole = screenshot(path.join(castsDir, program + '.svg'), geo, path.join(shotsDir, `${program}-0.png`));
    const bg = background(svg);
    for (const [x, y] of [[1, 1], [geo.width - 2, 1], [1, geo.height - 3], [geo.width - 2, geo.height - 3]]) {
        const i = (y * whole.width + x) * 4;
        if ([0, 1, 2].some((k) => Math.abs(whole.data[i + k] - bg[k]) > 2))
            problems.push(`the SVG opened by itself does not paint its area at (${x}, ${y})`);
    }
    moments.forEach((t, i) => {
        if (t === null) { problems.push('no moment to look at'); return; }
        const want = lettered(expectedScreen(castFile, t));
        const shot = path.join(shotsDir, `${program}-${i + 1}.png`);
        const png = screenshot(pausedPage(svg, t, shot), geo, shot);
        const got = inkedCells(png, geo);
        const missing = difference(want, got), extra = difference(got, want);
        if (want.size === 0 && i === 1) problems.push(`at ${t.toFixed(3)} s the recording shows nothing`);
        if (missing.length) problems.push(`at ${t.toFixed(3)} s no ink where the recording has text: ${where(missing)}`);
        if (extra.length) problems.push(`at ${t.toFixed(3)} s ink where the recording has none: ${where(extra)}`);
        seen.push({ t, want, png });
    });
    if (seen.length === 2) {
        const moved = difference(seen[1].want, seen[0].want).concat(difference(seen[0].want, seen[1].want));
        if (moved.length === 0) problems.push('the two moments show the same screen');
        if (Buffer.compare(seen[0].png.data, seen[1].png.data) === 0) problems.push('the two screenshots are alike');
        if (problems.length === 0)
            console.log(`ok ${program}: at ${seen[0].t.toFixed(3)} s and ${seen[1].t.toFixed(3)} s the picture ` +
                `agrees with the recording; changed between them: ${where(moved)}`);
    }
    for (const p of problems) console.log(`FAIL ${program}: ${p}`);
    failures += problems.length ? 1 : 0;
}
console.log(`${programs.length - failures} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
