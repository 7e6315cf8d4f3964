// Lumivane companion: browse the computer's active library from a phone.
//
// The page is served by Lumivane itself. Pairing sets an HttpOnly cookie,
// so this script never holds the credential: every request simply goes to
// the same origin and the browser adds the cookie. A 401 from anything
// means the pairing is gone, and the page goes back to the pairing form.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);

  const PAIRED_FLAG = 'lumivane.wasPaired';   // only whether this browser was paired, never a secret
  const NAME_KEY = 'lumivane.deviceName';
  const GAP = 2;                // px between cells
  const MIN_CELL = 120;         // css px: three columns on a phone, more on wider screens
  const MIN_COLUMNS = 3;
  const MAX_COLUMNS = 12;
  const OVERSCAN_ROWS = 3;      // rows kept beyond each edge of the screen
  const SWIPE_DISTANCE = 50;    // px a horizontal drag must travel to step
  const THUMB_RETRIES = 2;

  const state = {
    screen: 'start',
    collections: [],          // from /api/tags
    allCount: null,
    current: '',              // '' is "All", otherwise a tag name
    items: [],
    loadSerial: 0,
    loadAbort: null,
    viewerIndex: -1,
  };

  // ---------------------------------------------------------------- icons

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const ICONS = {
    close: 'M6.4 5l12.6 12.6-1.4 1.4L5 6.4zM19 6.4L6.4 19 5 17.6 17.6 5z',
    prev: 'M15.4 4.6L8 12l7.4 7.4-1.4 1.4L5.2 12 14 3.2z',
    next: 'M8.6 4.6L16 12l-7.4 7.4 1.4 1.4 8.8-8.8L10 3.2z',
    download: 'M11 3h2v9.2l3.3-3.3 1.4 1.4L12 16 6.3 10.3l1.4-1.4 3.3 3.3zM5 18h14v2H5z',
    video: 'M4 6.5A1.5 1.5 0 015.5 5h9A1.5 1.5 0 0116 6.5V9l4-2.5v11L16 15v2.5a1.5 1.5 0 01-1.5 1.5h-9A1.5 1.5 0 014 17.5zM14 7H6v10h8z',
    play: 'M7 4.5v15l12-7.5z',
  };

  function icon(name) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', ICONS[name]);
    path.setAttribute('fill', 'currentColor');
    svg.appendChild(path);
    return svg;
  }

  // ---------------------------------------------------------------- requests

  class RequestError extends Error {
    constructor(kind, status, message) {
      super(message || kind);
      this.kind = kind;       // 'offline' | 'unauthorized' | 'http'
      this.status = status;
    }
  }

  async function getJSON(url, signal) {
    let response;
    try {
      response = await fetch(url, {
        credentials: 'same-origin',
        cache: 'no-store',
        headers: { Accept: 'application/json' },
        signal,
      });
    } catch (error) {
      if (error.name === 'AbortError') throw error;
      throw new RequestError('offline', 0);
    }
    if (response.status === 401) {
      pairingNeeded(true);
      throw new RequestError('unauthorized', 401);
    }
    let body = null;
    try {
      body = await response.json();
    } catch (_) {
      body = null;
    }
    if (!response.ok) {
      const text = body && typeof body.error === 'string' ? body.error : '';
      throw new RequestError('http', response.status, text || `The computer answered ${response.status}`);
    }
    return body;
  }

  // Pictures and videos cannot tell why they failed. Ask once for the same
  // address and look at the status: 401 means the pairing has ended.
  let accessCheck = null;
  function checkAccess(url) {
    if (!accessCheck) {
      accessCheck = fetch(url, {
        credentials: 'same-origin',
        cache: 'no-store',
        headers: { Range: 'bytes=0-0' },
      })
        .then((response) => {
          if (response.status === 401) {
            pairingNeeded(true);
            return false;
          }
          return true;
        })
        .catch(() => true)
        .finally(() => {
          setTimeout(() => { accessCheck = null; }, 1000);
        });
    }
    return accessCheck;
  }

  function mediaURL(item, kind) {
    return `/media/${encodeURIComponent(item.id)}/${kind}`;
  }

  function collectionURL(name) {
    return name === '' ? '/api/media' : `/api/tags/${encodeURIComponent(name)}/media`;
  }

  // ---------------------------------------------------------------- screens

  function show(screen) {
    state.screen = screen;
    $('start-screen').hidden = screen !== 'start';
    $('pair-screen').hidden = screen !== 'pair';
    $('browse-screen').hidden = screen !== 'browse';
    if (screen !== 'browse') closeViewer(false);
  }

  // ---------------------------------------------------------------- pairing

  function describeDevice() {
    const ua = navigator.userAgent || '';
    const data = navigator.userAgentData;
    let browser = '';
    if (/SamsungBrowser\//.test(ua)) browser = 'Samsung Internet';
    else if (/EdgA?\//.test(ua)) browser = 'Edge';
    else if (/OPR\/|Opera/.test(ua)) browser = 'Opera';
    else if (/Firefox\/|FxiOS\//.test(ua)) browser = 'Firefox';
    else if (data && Array.isArray(data.brands)) {
      const brand = data.brands.map((b) => b.brand).find((b) => !/Not.?A.?Brand/i.test(b) && b !== 'Chromium');
      browser = brand ? brand.replace(/^Google /, '').replace(/^Microsoft /, '') : 'Chromium';
    } else if (/Chrome\/|CriOS\//.test(ua)) browser = 'Chrome';
    else if (/Safari\//.test(ua)) browser = 'Safari';
    else browser = 'Browser';

    let system = '';
    if (/iPhone/.test(ua)) system = 'iPhone';
    else if (/iPad/.test(ua)) system = 'iPad';
    else if (/Android/.test(ua)) system = 'Android';
    else if (data && data.platform) system = data.platform;
    else if (/CrOS/.test(ua)) system = 'ChromeOS';
    else if (/Mac OS X|Macintosh/.test(ua)) system = 'Mac';
    else if (/Windows/.test(ua)) system = 'Windows';
    else if (/Linux/.test(ua)) system = 'Linux';
    return system ? `${browser} on ${system}` : browser;
  }

  // Android's Chrome can tell the phone's model ("Pixel 8"), which names
  // the device better than the system does.
  function refineDeviceName(input) {
    const data = navigator.userAgentData;
    if (!data || typeof data.getHighEntropyValues !== 'function') return;
    data.getHighEntropyValues(['model']).then((values) => {
      const model = values && typeof values.model === 'string' ? values.model.trim() : '';
      if (model && !input.dataset.edited && !localStorage.getItem(NAME_KEY)) {
        const browser = describeDevice().split(' on ')[0];
        input.value = `${browser} on ${model}`;
      }
    }).catch(() => {});
  }

  let pairSetUp = false;
  function setUpPairing() {
    if (pairSetUp) return;
    pairSetUp = true;
    const form = $('pair-form');
    const code = $('pair-code');
    const name = $('pair-name');
    let remembered = null;
    try { remembered = localStorage.getItem(NAME_KEY); } catch (_) { /* private mode */ }
    name.value = remembered || describeDevice();
    if (!remembered) refineDeviceName(name);
    name.addEventListener('input', () => { name.dataset.edited = '1'; });

    // Digits only, whatever the keyboard or a paste brings.
    code.addEventListener('input', () => {
      const digits = code.value.replace(/\D+/g, '').slice(0, 6);
      if (digits !== code.value) code.value = digits;
      hidePairError();
    });
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      pair();
    });
  }

  function showPairError(text) {
    const box = $('pair-error');
    box.textContent = text;
    box.hidden = false;
  }

  function hidePairError() {
    $('pair-error').hidden = true;
  }

  function pairingNeeded(ended) {
    if (state.screen === 'pair') return;
    setUpPairing();
    let wasPaired = false;
    try { wasPaired = localStorage.getItem(PAIRED_FLAG) === '1'; } catch (_) { /* private mode */ }
    const reason = $('pair-reason');
    if (ended && wasPaired) {
      reason.textContent = 'The pairing with this phone has ended. Pair again to keep browsing.';
      reason.hidden = false;
    } else {
      reason.hidden = true;
    }
    state.loadSerial++;
    if (state.loadAbort) state.loadAbort.abort();
    show('pair');
    hidePairError();
    $('pair-code').value = '';
    $('pair-button').disabled = false;
  }

  async function pair() {
    const codeInput = $('pair-code');
    const nameInput = $('pair-name');
    const button = $('pair-button');
    const code = codeInput.value.replace(/\D+/g, '');
    const deviceName = nameInput.value.trim() || describeDevice();
    if (code.length !== 6) {
      showPairError('Enter the six-digit code from Lumivane’s Settings.');
      codeInput.focus();
      return;
    }
    hidePairError();
    button.disabled = true;
    button.textContent = 'Pairing…';
    let response;
    try {
      response = await fetch('/app/pair', {
        method: 'POST',
        credentials: 'same-origin',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
        body: JSON.stringify({ code, deviceName }),
      });
    } catch (_) {
      response = null;
    }
    button.disabled = false;
    button.textContent = 'Pair';
    if (!response) {
      showPairError('Lumivane on the computer cannot be reached. Check that it is running and that this phone is on the same network.');
      return;
    }
    if (response.ok) {
      try {
        localStorage.setItem(PAIRED_FLAG, '1');
        localStorage.setItem(NAME_KEY, deviceName);
      } catch (_) { /* private mode: nothing to remember */ }
      codeInput.value = '';
      startBrowsing();
      return;
    }
    let message = '';
    try {
      const body = await response.json();
      if (body && typeof body.error === 'string') message = body.error;
    } catch (_) { /* no JSON */ }
    if (response.status === 403) {
      showPairError('That code is wrong or has expired. Check the code in Settings in Lumivane on the computer and try again.');
      codeInput.value = '';
      codeInput.focus();
    } else if (response.status === 400) {
      showPairError('Enter both the pairing code and a name for this device.');
    } else {
      showPairError(message || `Pairing failed (the computer answered ${response.status}).`);
    }
  }

  // ---------------------------------------------------------------- browsing

  function startBrowsing() {
    show('browse');
    setStatus('Loading…', false);
    loadCollection(state.current, { keepScroll: false, thenTags: true });
  }

  async function boot() {
    setUpViewer();
    setUpGrid();
    $('status-retry').addEventListener('click', () => {
      loadCollection(state.current, { keepScroll: false, thenTags: true });
    });
    // A reload while the viewer was open leaves its history entry behind.
    if (history.state && history.state.viewer) history.replaceState(null, '');

    // The list's answer decides between browsing and pairing. The
    // collections are asked for once the list is on screen: the computer
    // answers one after the other, and the first row of pictures matters most.
    show('start');
    loadCollection('', { keepScroll: false, thenTags: true });

    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible' && state.screen === 'browse') refresh();
    });
  }

  // Back from another app: the library may have changed, or the pairing ended.
  let lastRefresh = 0;
  function refresh() {
    const now = Date.now();
    if (now - lastRefresh < 5000) return;
    lastRefresh = now;
    loadCollection(state.current, { keepScroll: true, quiet: true, thenTags: true });
  }

  let tagsSerial = 0;
  async function loadTags() {
    const serial = ++tagsSerial;
    try {
      const tags = await getJSON('/api/tags');
      if (serial !== tagsSerial) return;
      state.collections = Array.isArray(tags) ? tags : [];
      renderCollections();
    } catch (error) {
      // The list's own request reports what went wrong.
    }
  }

  function describeFailure(error) {
    if (error.kind === 'offline') {
      return 'Lumivane on the computer cannot be reached. Check that it is running and that this phone is on the same network.';
    }
    if (error.status === 500 && /not configured/i.test(error.message)) {
      return 'No library is open in Lumivane on the computer. Open one there, then retry.';
    }
    return `Something went wrong: ${error.message}`;
  }

  async function loadCollection(name, options) {
    const serial = ++state.loadSerial;
    if (state.loadAbort) state.loadAbort.abort();
    const abort = new AbortController();
    state.loadAbort = abort;
    if (name !== state.current) {
      state.current = name;
      renderCollections();
    }
    if (!options.quiet && state.screen === 'browse') setStatus('Loading…', false);
    let items;
    try {
      items = await getJSON(collectionURL(name), abort.signal);
    } catch (error) {
      if (serial !== state.loadSerial || error.name === 'AbortError' || error.kind === 'unauthorized') return;
      if (options.quiet) return;
      show('browse');
      setStatus(describeFailure(error), true);
      setItems([], false);
      return;
    }
    if (serial !== state.loadSerial) return;
    items = Array.isArray(items) ? items : [];
    if (state.screen !== 'browse') show('browse');
    if (name === '') {
      state.allCount = items.length;
      state.allCover = items.length ? items[0].id : null;
      renderCollections();
    }
    // The status line sits above the grid: settled first, so the grid's
    // place is known when its cells are laid out.
    if (!items.length) {
      setStatus(name === '' ? 'This library is empty.' : 'No items with this tag.', false);
    } else {
      setStatus(null);
    }
    setItems(items, options.keepScroll);
    if (options.thenTags) afterScreenLoads(loadTags);
  }

  // Runs `then` once the pictures on screen have come (or failed), or after
  // a while regardless.
  function afterScreenLoads(then) {
    const [firstRow, lastRow] = visibleRows();
    const waits = [];
    for (const [index, cell] of grid.active) {
      const row = Math.floor(index / grid.columns);
      const img = cell.firstChild;
      if (row < firstRow || row > lastRow || img.complete) continue;
      waits.push(new Promise((resolve) => {
        img.addEventListener('load', resolve, { once: true });
        img.addEventListener('error', resolve, { once: true });
      }));
    }
    let done = false;
    const once = () => {
      if (!done) {
        done = true;
        then();
      }
    };
    Promise.all(waits).then(once);
    setTimeout(once, 1500);
  }

  function setStatus(text, retry) {
    const box = $('status');
    if (text === null) {
      box.hidden = true;
      return;
    }
    $('status-text').textContent = text;
    $('status-retry').hidden = !retry;
    box.hidden = false;
  }

  function renderCollections() {
    const nav = $('collections');
    const entries = [{ name: '', label: 'All', count: state.allCount, cover: state.allCover || null }];
    for (const tag of state.collections) {
      if (!tag || typeof tag.name !== 'string') continue;
      entries.push({ name: tag.name, label: tag.name, count: tag.count, cover: tag.coverId || null });
    }
    // Rebuilt only where something changed, so the strip keeps its scroll.
    const existing = new Map();
    for (const chip of nav.children) existing.set(chip.dataset.collection, chip);
    let before = nav.firstChild;
    for (const entry of entries) {
      let chip = existing.get(entry.name);
      if (chip) existing.delete(entry.name);
      else chip = makeChip(entry.name);
      updateChip(chip, entry);
      if (chip !== before) nav.insertBefore(chip, before);
      else before = before.nextSibling;
    }
    for (const chip of existing.values()) chip.remove();
  }

  function makeChip(name) {
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'chip';
    chip.dataset.collection = name;
    const cover = document.createElement('img');
    cover.className = 'chip-cover';
    cover.alt = '';
    cover.decoding = 'async';
    cover.addEventListener('error', () => cover.classList.add('no-cover'));
    const label = document.createElement('span');
    label.className = 'chip-name';
    const count = document.createElement('span');
    count.className = 'chip-count';
    chip.append(cover, label, count);
    chip.addEventListener('click', () => {
      if (state.current === name) {
        window.scrollTo({ top: 0, behavior: 'smooth' });
        return;
      }
      loadCollection(name, { keepScroll: false });
      chip.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    });
    return chip;
  }

  function updateChip(chip, entry) {
    const [cover, label, count] = chip.children;
    const coverSrc = entry.cover ? mediaURL({ id: entry.cover }, 'thumbnail') : '';
    if (coverSrc && cover.getAttribute('src') !== coverSrc) {
      cover.classList.remove('no-cover');
      cover.src = coverSrc;
    } else if (!coverSrc) {
      cover.removeAttribute('src');
      cover.classList.add('no-cover');
    }
    label.textContent = entry.label;
    const counted = typeof entry.count === 'number';
    count.textContent = counted ? entry.count.toLocaleString() : '';
    chip.setAttribute('aria-pressed', String(entry.name === state.current));
    chip.setAttribute('aria-label', counted ? `${entry.label}, ${entry.count} ${entry.count === 1 ? 'item' : 'items'}` : entry.label);
  }

  // ---------------------------------------------------------------- grid
  //
  // Thousands of items: only the rows near the screen get elements. The
  // grid's height stands for all rows; cells are positioned absolutely and
  // reused as the page scrolls.

  const grid = {
    el: null,
    width: 0,
    columns: MIN_COLUMNS,
    cell: 120,
    row: 122,
    top: 0,
    active: new Map(),        // item index -> cell
    spare: [],
    frame: 0,
  };

  function setUpGrid() {
    grid.el = $('grid');
    grid.el.addEventListener('click', (event) => {
      const cell = event.target.closest('.cell');
      if (cell && !cell.hidden) openViewer(Number(cell.dataset.index));
    });
    window.addEventListener('scroll', scheduleRender, { passive: true });
    // Phones resize the page as their address bar slides in and out while
    // scrolling; only a change of width moves cells, and then the first row
    // on screen stays first.
    window.addEventListener('resize', () => {
      if (grid.el.clientWidth === grid.width) {
        scheduleRender();
        return;
      }
      const anchor = firstVisibleIndex();
      layout();
      if (anchor > 0) scrollToIndex(anchor, 'top');
      scheduleRender();
    });
  }

  function setItems(items, keepScroll) {
    const previousId = state.viewerIndex >= 0 && state.items[state.viewerIndex] ? state.items[state.viewerIndex].id : null;
    state.items = items;
    grid.el.dataset.count = String(items.length);
    grid.el.dataset.collection = state.current;
    // Cells hold the old list's positions: drop them all.
    for (const cell of grid.active.values()) release(cell);
    grid.active.clear();
    layout();
    if (!keepScroll) window.scrollTo(0, 0);
    renderGrid();
    if (previousId !== null) {
      const index = items.findIndex((item) => item.id === previousId);
      if (index < 0) closeViewer(true);
      else state.viewerIndex = index;
      if (index >= 0) updateViewerChrome();
    }
  }

  function layout() {
    const width = grid.el.clientWidth || document.documentElement.clientWidth;
    grid.width = grid.el.clientWidth;
    let columns = Math.floor((width + GAP) / (MIN_CELL + GAP));
    columns = Math.max(MIN_COLUMNS, Math.min(MAX_COLUMNS, columns));
    grid.columns = columns;
    grid.cell = (width - GAP * (columns - 1)) / columns;
    grid.row = grid.cell + GAP;
    const rows = Math.ceil(state.items.length / columns);
    grid.el.style.height = rows ? `${rows * grid.row - GAP}px` : '0px';
    grid.el.style.setProperty('--cell', `${grid.cell}px`);
    grid.top = grid.el.getBoundingClientRect().top + window.scrollY;
    for (const [index, cell] of grid.active) place(cell, index);
  }

  function scheduleRender() {
    if (!grid.frame) grid.frame = requestAnimationFrame(renderGrid);
  }

  function visibleRows() {
    const top = window.scrollY - grid.top;
    const first = Math.floor(Math.max(0, top) / grid.row);
    const last = Math.floor(Math.max(0, top + window.innerHeight) / grid.row);
    return [first, last];
  }

  function firstVisibleIndex() {
    return visibleRows()[0] * grid.columns;
  }

  function renderGrid() {
    grid.frame = 0;
    if (state.screen !== 'browse') return;
    const count = state.items.length;
    if (!count) return;
    // What is above the grid (the bar, a status line) may have changed height.
    grid.top = grid.el.getBoundingClientRect().top + window.scrollY;
    const rows = Math.ceil(count / grid.columns);
    const [firstVisible, lastVisible] = visibleRows();
    const firstRow = Math.max(0, firstVisible - OVERSCAN_ROWS);
    const lastRow = Math.min(rows - 1, lastVisible + OVERSCAN_ROWS);
    const first = firstRow * grid.columns;
    const last = Math.min(count - 1, (lastRow + 1) * grid.columns - 1);

    for (const [index, cell] of grid.active) {
      if (index < first || index > last) {
        grid.active.delete(index);
        release(cell);
      }
    }
    // Rows on screen first, so their thumbnails are asked for first.
    const order = [];
    const visibleFirst = Math.max(first, firstVisible * grid.columns);
    const visibleLast = Math.min(last, (lastVisible + 1) * grid.columns - 1);
    for (let i = visibleFirst; i <= visibleLast; i++) order.push(i);
    for (let i = visibleLast + 1; i <= last; i++) order.push(i);
    for (let i = visibleFirst - 1; i >= first; i--) order.push(i);
    for (const index of order) {
      if (grid.active.has(index)) continue;
      const cell = grid.spare.pop() || makeCell();
      bind(cell, index, index >= visibleFirst && index <= visibleLast);
      grid.active.set(index, cell);
    }
  }

  function makeCell() {
    const cell = document.createElement('button');
    cell.type = 'button';
    cell.className = 'cell';
    const img = document.createElement('img');
    img.alt = '';
    img.loading = 'lazy';
    img.decoding = 'async';
    img.draggable = false;
    img.addEventListener('load', () => img.classList.remove('pending'));
    img.addEventListener('error', () => thumbnailFailed(cell, img));
    const badge = document.createElement('span');
    badge.className = 'badge';
    badge.hidden = true;
    badge.appendChild(icon('play'));
    cell.append(img, badge);
    grid.el.appendChild(cell);
    return cell;
  }

  function place(cell, index) {
    const column = index % grid.columns;
    const row = (index - column) / grid.columns;
    cell.style.transform = `translate(${column * (grid.cell + GAP)}px, ${row * grid.row}px)`;
  }

  function bind(cell, index, onScreen) {
    const item = state.items[index];
    const img = cell.firstChild;
    cell.dataset.index = String(index);
    place(cell, index);
    // The rows on screen before those kept beyond its edges.
    img.fetchPriority = onScreen ? 'high' : 'low';
    if (cell.dataset.id !== item.id || !img.getAttribute('src')) {
      cell.dataset.id = item.id;
      cell.dataset.retries = '0';
      img.classList.add('pending');
      img.classList.remove('broken');
      img.src = mediaURL(item, 'thumbnail');
      // A picture already decoded from the cache raises no load event.
      if (img.complete && img.naturalWidth > 0) img.classList.remove('pending');
    }
    const label = item.hasVideo ? `${item.filename} (video)` : item.filename;
    cell.setAttribute('aria-label', label);
    cell.lastChild.hidden = !item.hasVideo;
    cell.hidden = false;
  }

  // Off-screen cells wait for reuse; their unfinished downloads stop.
  function release(cell) {
    cell.hidden = true;
    const img = cell.firstChild;
    if (!img.complete) {
      img.removeAttribute('src');
      delete cell.dataset.id;
    }
    if (grid.spare.length < 400) grid.spare.push(cell);
    else cell.remove();
  }

  function thumbnailFailed(cell, img) {
    const url = img.getAttribute('src');
    if (!url || cell.hidden) return;
    img.classList.add('broken');
    checkAccess(url).then((allowed) => {
      const retries = Number(cell.dataset.retries || '0');
      if (!allowed || retries >= THUMB_RETRIES || img.getAttribute('src') !== url) return;
      // Perhaps only busy (the computer turns connections away when it has
      // too many open): try again shortly.
      setTimeout(() => {
        if (img.getAttribute('src') !== url || cell.hidden) return;
        cell.dataset.retries = String(retries + 1);
        img.classList.remove('broken');
        img.src = `${url.split('?')[0]}?retry=${retries + 1}`;
      }, 800 * (retries + 1));
    });
  }

  function scrollToIndex(index, where) {
    if (index < 0 || !state.items.length) return;
    const row = Math.floor(index / grid.columns);
    const top = grid.top + row * grid.row;
    const header = document.querySelector('.topbar');
    const headerHeight = header ? header.getBoundingClientRect().height : 0;
    if (where === 'top') {
      window.scrollTo(0, Math.max(0, top - headerHeight));
      return;
    }
    // Only as far as needed to bring the row into view.
    const viewTop = window.scrollY + headerHeight;
    const viewBottom = window.scrollY + window.innerHeight;
    if (top < viewTop) window.scrollTo(0, Math.max(0, top - headerHeight));
    else if (top + grid.cell > viewBottom) window.scrollTo(0, top + grid.cell - window.innerHeight);
  }

  // ---------------------------------------------------------------- viewer

  const viewer = {
    el: null,
    stage: null,
    media: null,              // the <img> or <video> shown
    preloads: [],
    pointer: null,
  };

  function setUpViewer() {
    viewer.el = $('viewer');
    viewer.stage = $('viewer-stage');
    $('viewer-close').appendChild(icon('close'));
    $('viewer-prev').appendChild(icon('prev'));
    $('viewer-next').appendChild(icon('next'));
    $('viewer-download').appendChild(icon('download'));
    $('viewer-download-video').appendChild(icon('video'));
    $('viewer-close').addEventListener('click', () => closeViewer(true));
    $('viewer-prev').addEventListener('click', () => step(-1));
    $('viewer-next').addEventListener('click', () => step(1));

    document.addEventListener('keydown', (event) => {
      if (viewer.el.hidden || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        closeViewer(true);
      } else if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && event.target.tagName !== 'VIDEO') {
        // (A focused video's own arrow keys seek it.)
        event.preventDefault();
        step(event.key === 'ArrowLeft' ? -1 : 1);
      }
    });

    // Back closes the viewer: opening it adds a history entry.
    window.addEventListener('popstate', () => {
      if (!viewer.el.hidden && !(history.state && history.state.viewer)) closeViewer(false);
    });

    setUpSwipe();
  }

  function openViewer(index) {
    if (index < 0 || index >= state.items.length) return;
    const wasOpen = !viewer.el.hidden;
    state.viewerIndex = index;
    if (!wasOpen) {
      if (!(history.state && history.state.viewer)) history.pushState({ viewer: true }, '');
      document.documentElement.classList.add('viewer-open');
      viewer.el.hidden = false;
      viewer.el.classList.remove('bare');
      viewer.el.focus({ preventScroll: true });
    }
    showItem();
  }

  // `viaHistory`: also leave the history entry opening it added (a close by
  // button or Escape); Back has left it already.
  function closeViewer(viaHistory) {
    if (!viewer.el || viewer.el.hidden) return;
    const index = state.viewerIndex;
    viewer.el.hidden = true;
    document.documentElement.classList.remove('viewer-open');
    clearMedia();
    dropPreloads();
    state.viewerIndex = -1;
    if (viaHistory && history.state && history.state.viewer) history.back();
    if (state.screen === 'browse' && index >= 0) {
      scrollToIndex(index, 'nearest');
      renderGrid();
      const cell = grid.active.get(index);
      if (cell) cell.focus({ preventScroll: true });
    }
  }

  function step(delta) {
    const index = state.viewerIndex + delta;
    if (viewer.el.hidden || index < 0 || index >= state.items.length) {
      bounce();
      return;
    }
    state.viewerIndex = index;
    showItem();
  }

  function clearMedia() {
    if (!viewer.media) return;
    if (viewer.media.tagName === 'VIDEO') {
      // Stop the download as well as the sound.
      viewer.media.pause();
      viewer.media.removeAttribute('src');
      viewer.media.load();
    } else {
      viewer.media.removeAttribute('src');
    }
    viewer.media.remove();
    viewer.media = null;
  }

  function showItem() {
    const item = state.items[state.viewerIndex];
    if (!item) return;
    clearMedia();
    const placeholder = $('viewer-placeholder');
    placeholder.src = mediaURL(item, 'thumbnail');
    placeholder.hidden = false;

    let media;
    if (item.hasVideo) {
      media = document.createElement('video');
      media.id = 'viewer-video';
      media.controls = true;
      media.playsInline = true;
      media.setAttribute('playsinline', '');
      media.preload = 'metadata';
      media.poster = mediaURL(item, 'image');
      media.src = mediaURL(item, 'video');
      media.addEventListener('loadeddata', () => { placeholder.hidden = true; });
      media.addEventListener('error', () => {
        if (media.error) checkAccess(mediaURL(item, 'video'));
      });
    } else {
      media = document.createElement('img');
      media.id = 'viewer-image';
      media.alt = item.filename;
      media.decoding = 'async';
      media.draggable = false;
      media.addEventListener('load', () => {
        placeholder.hidden = true;
        preloadNeighbours();
      });
      media.addEventListener('error', () => checkAccess(mediaURL(item, 'image')));
      media.src = mediaURL(item, 'image');
    }
    media.className = 'viewer-media';
    viewer.stage.appendChild(media);
    viewer.media = media;
    viewer.el.classList.toggle('has-video', !!item.hasVideo);
    if (item.hasVideo) preloadNeighbours();
    updateViewerChrome();
  }

  function updateViewerChrome() {
    const item = state.items[state.viewerIndex];
    if (!item) return;
    const extension = item.imageExtension || 'png';
    $('viewer-title').textContent = item.filename;
    $('viewer-position').textContent = `${(state.viewerIndex + 1).toLocaleString()} / ${state.items.length.toLocaleString()}`;
    $('viewer-prev').disabled = state.viewerIndex <= 0;
    $('viewer-next').disabled = state.viewerIndex >= state.items.length - 1;
    const picture = $('viewer-download');
    picture.href = mediaURL(item, 'image');
    picture.download = `${item.filename}.${extension}`;
    const video = $('viewer-download-video');
    video.hidden = !item.hasVideo;
    if (item.hasVideo) {
      video.href = mediaURL(item, 'video');
      video.download = `${item.filename}.mp4`;
    } else {
      video.removeAttribute('href');
    }
  }

  // The next and previous pictures, one each, so a step shows at once.
  function preloadNeighbours() {
    dropPreloads();
    for (const delta of [1, -1]) {
      const item = state.items[state.viewerIndex + delta];
      if (!item) continue;
      const img = new Image();
      img.decoding = 'async';
      img.src = mediaURL(item, 'image');
      viewer.preloads.push(img);
    }
  }

  function dropPreloads() {
    for (const img of viewer.preloads) {
      if (!img.complete) img.removeAttribute('src');
    }
    viewer.preloads = [];
  }

  function bounce() {
    if (!viewer.media || matchMedia('(prefers-reduced-motion: reduce)').matches) return;
    viewer.media.animate(
      [{ transform: 'translateX(0)' }, { transform: 'translateX(-12px)' }, { transform: 'translateX(0)' }],
      { duration: 180 },
    );
  }

  // Horizontal drags step through the items; a short tap on the picture
  // hides or shows the controls. Pointer events cover touch and mouse.
  // They are followed on the whole viewer, so a drag may start on a step
  // button too (a phone's touch lands on the nearest button).
  function setUpSwipe() {
    const stage = viewer.stage;
    const area = viewer.el;
    area.addEventListener('pointerdown', (event) => {
      if (!event.isPrimary || (event.pointerType === 'mouse' && event.button !== 0)) return;
      // The video's own controls (along its bottom edge) take their drags:
      // scrubbing must not step to the next item.
      if (event.target.tagName === 'VIDEO') {
        if (event.pointerType === 'mouse') return;
        if (event.clientY > event.target.getBoundingClientRect().bottom - 80) return;
      }
      viewer.pointer = { id: event.pointerId, x: event.clientX, y: event.clientY, time: event.timeStamp, dx: 0 };
      stage.classList.remove('settling');
    });
    area.addEventListener('pointermove', (event) => {
      const p = viewer.pointer;
      if (!p || p.id !== event.pointerId) return;
      p.dx = event.clientX - p.x;
      const dy = event.clientY - p.y;
      if (viewer.media && Math.abs(p.dx) > Math.abs(dy)) {
        viewer.media.style.transform = `translateX(${p.dx}px)`;
      }
    });
    const end = (event, cancelled) => {
      const p = viewer.pointer;
      if (!p || p.id !== event.pointerId) return;
      viewer.pointer = null;
      const dx = event.clientX - p.x;
      const dy = event.clientY - p.y;
      if (viewer.media) {
        stage.classList.add('settling');
        viewer.media.style.transform = '';
      }
      if (cancelled) return;
      if (Math.abs(dx) >= SWIPE_DISTANCE && Math.abs(dx) > Math.abs(dy) * 1.5) {
        step(dx < 0 ? 1 : -1);
      } else if (Math.abs(dx) < 10 && Math.abs(dy) < 10 && event.timeStamp - p.time < 350
                 && (event.target === stage || event.target.parentNode === stage)
                 && event.target.tagName !== 'VIDEO') {
        viewer.el.classList.toggle('bare');
      }
    };
    area.addEventListener('pointerup', (event) => end(event, false));
    area.addEventListener('pointercancel', (event) => end(event, true));
  }

  // ----------------------------------------------------------------

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
  else boot();
})();
