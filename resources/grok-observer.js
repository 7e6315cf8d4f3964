// Lumivane's observer for the Grok Imagine favourites page.
//
// Injected by the application at document end into the page's main frame and
// main world. It reports the posts it finds to the application through
// window.webkit.messageHandlers.<name>.postMessage(body) and defines the page
// functions the application calls: grokCheckHD, grokUnlikePost,
// grokRequestUpscale, and the grokVideoOverrides it applies to the page's own
// video-generation requests.
//
// The script is written against no particular page layout: it finds posts in
// the page's markup (media elements near a post link) and in any JSON the page
// loads (objects that carry a post id together with media addresses), and it
// keeps watching as the page changes.

(function () {
  'use strict';

  // ===================================================================
  // SITE ASSUMPTIONS: everything this script believes about the site.
  // Keep this table and the README's list of assumptions in step.
  // ===================================================================
  var SITE = {
    // A media address is "generated media" when it matches one of these
    // (host-independent, so a local copy of the page works the same way).
    generatedMediaPatterns: [/\/generated\//, /\/imagine-public\//],
    // The SD video file and its HD sibling in the same folder:
    //   .../generated/<lower-case uuid>/generated_video.mp4
    //   .../generated/<lower-case uuid>/generated_video_hd.mp4
    sdVideoFile: 'generated_video.mp4',
    hdVideoFile: 'generated_video_hd.mp4',
    // Any other address is a video when it ends in one of these.
    videoExtensions: /\.(mp4|webm|mov)(?:[?#]|$)/i,
    // ... and an image when it ends in one of these.
    imageExtensions: /\.(png|jpe?g|webp|gif|avif)(?:[?#]|$)/i,
    // A post's link: /imagine/post/<postId> (the id percent-encoded).
    postLinkPattern: /\/imagine\/post\/([^/?#]+)/,
    // Elements that carry a post id themselves.
    postIdAttributes: ['data-post-id', 'data-postid'],
    // Keys of a JSON object that hold its post id, by preference.
    postIdKeys: ['postId', 'post_id', 'postID', 'id'],
    // JSON keys whose address is never the post's image.
    notPostImageKeys: /avatar|profile|icon|logo|banner|emoji/i,
    // JSON keys that name a video, or an image, of the post when the address
    // itself does not tell (no file extension).
    videoKeys: /video|clip|mp4/i,
    imageKeys: /image|thumb|poster|preview|media|src|url|href/i,
    // JSON keys under which an object lists posts (so an object with an id
    // that holds such a list is the list, not a post).
    postListKeys: /^(posts|items|results|data|favorites|favourites|entries|nodes|edges|list|feed)$/i,
    // Where a list response stands in the page's pagination: the first of
    // these query parameters its request carries (a page number, an offset or
    // a cursor); a request without one asks for the first page. A cursor that
    // an earlier response handed out (a string or number under a key matching
    // paginationKeys, or a parameter of an address there) comes right after
    // that response; any other numeric value is taken as the rank itself.
    paginationParams: ['page', 'pageNumber', 'page_number', 'p', 'offset', 'skip', 'start', 'from',
                       'cursor', 'after', 'pageToken', 'page_token', 'continuation', 'next'],
    paginationKeys: /cursor|^next|after|pagetoken|page_token|continuation/i,
    // The page's marks of a post that has a video (markup).
    videoMarkSelectors: [
      '[data-video-indicator]', '[data-has-video="true"]', '[data-media-type*="video" i]',
      '[aria-label*="video" i]', '[title*="video" i]', '[data-testid*="video" i]',
      '[class*="video-indicator" i]', '[class*="video-badge" i]', '[class*="videoIndicator"]'
    ],
    // ... and in JSON: a true flag, or a type field that names video.
    videoFlagKeys: ['hasVideo', 'has_video', 'isVideo', 'is_video'],
    videoTypeKeys: ['type', 'kind', 'mediaType', 'media_type'],
    // Unlike a post: POST JSON { <idField>: postId } with the page's credentials.
    unlike: { method: 'POST', path: '/rest/media/post/unlike', idField: 'id' },
    // Ask for the HD version of a video: POST JSON { <idField>: videoId }.
    upscale: { method: 'POST', path: '/rest/media/video/upscale', idField: 'videoId' },
    // The page's own video-generation requests: a JSON body sent to one of
    // these paths, or any JSON body carrying a length or aspect-ratio field.
    videoGeneration: {
      pathPatterns: [/\/rest\/media\/video\/generate/, /\/rest\/app-chat\/conversations\/new/],
      promptKeys: ['prompt', 'message'],
      videoLengthKeys: ['videoLength', 'video_length', 'duration'],
      aspectRatioKeys: ['aspectRatio', 'aspect_ratio']
    }
  };
  // ===================================================================

  // Once per document, however often the script is injected.
  if (window.__lumivaneGrokObserver) return;
  Object.defineProperty(window, '__lumivaneGrokObserver', { value: true });

  var originalFetch = window.fetch ? window.fetch.bind(window) : null;
  var originalResponseText = typeof Response !== 'undefined' ? Response.prototype.text : null;
  var installedAt = (window.performance && performance.now) ? performance.now() : 0;

  function post(name, body) {
    try {
      window.webkit.messageHandlers[name].postMessage(body);
    } catch (e) {
      // No bridge (a page opened outside the application): nothing to tell.
    }
  }

  // The debug log says what the script found and why, one line each, and
  // once for each post and event: the page reports the same posts over and
  // over as it scrolls. A page load writes at most debugLogCap lines, the last
  // of them saying that the rest are suppressed.
  var debugLogCap = 300;
  var debugLines = 0;
  function debugLog(message) {
    if (debugLines >= debugLogCap) return;
    debugLines++;
    if (debugLines === debugLogCap)
      message = 'debug log: ' + debugLogCap + ' lines for this page, further messages are suppressed';
    post('debugLog', { message: String(message).replace(/[\r\n\u2028\u2029]+/g, ' ') });
  }

  // A post id as the log shows it: quoted, so spaces and quotes in it stay visible.
  function quoted(text) {
    return JSON.stringify(String(text));
  }

  // ---- addresses ----

  function absolute(text) {
    if (typeof text !== 'string') return null;
    text = text.trim();
    if (!text || text.length > 4096 || /^(data|blob|javascript|about):/i.test(text)) return null;
    if (!/^(https?:)?\/\//i.test(text) && text.charAt(0) !== '/') return null;
    try {
      var url = new URL(text, document.baseURI);
      return /^https?:$/.test(url.protocol) ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  function isGenerated(url) {
    return SITE.generatedMediaPatterns.some(function (p) { return p.test(url); });
  }

  function isVideoAddress(url) {
    var path = url.split(/[?#]/)[0];
    return path.endsWith('/' + SITE.sdVideoFile) || path.endsWith('/' + SITE.hdVideoFile) ||
      SITE.videoExtensions.test(url);
  }

  function isImageAddress(url) {
    return SITE.imageExtensions.test(url);
  }

  // The SD address of a video: the page may show the HD file; the program
  // derives the HD address from the SD one itself.
  function sdAddress(url) {
    return url.split(SITE.hdVideoFile).join(SITE.sdVideoFile);
  }

  function hdAddress(url) {
    return String(url).split(SITE.sdVideoFile).join(SITE.hdVideoFile);
  }

  // Collects candidate media of one post and picks the best of each kind.
  function MediaSet() {
    this.images = [];   // [address, rank]: lower rank wins
    this.videos = [];
    this.videoMark = false;
    this.hdShown = null;  // the HD file's address, when the page shows it
  }
  MediaSet.prototype.addImage = function (url, rank) {
    if (url && !isVideoAddress(url)) this.images.push([url, rank + (isGenerated(url) ? 0 : 2)]);
  };
  MediaSet.prototype.addVideo = function (url) {
    if (!url) return;
    var rank = url.indexOf(SITE.sdVideoFile) >= 0 ? 0 : url.indexOf(SITE.hdVideoFile) >= 0 ? 1 : 2;
    if (rank === 1 && !this.hdShown) this.hdShown = url;
    this.videos.push([sdAddress(url), rank + (isGenerated(url) ? 0 : 3)]);
  };
  MediaSet.prototype.addAddress = function (url, imageRank) {
    if (!url) return;
    if (isVideoAddress(url)) this.addVideo(url);
    else if (isImageAddress(url)) this.addImage(url, 0);
    else if (imageRank !== undefined) this.addImage(url, imageRank);
  };
  function best(list) {
    var found = null;
    list.forEach(function (entry) { if (!found || entry[1] < found[1]) found = entry; });
    return found ? found[0] : null;
  }
  MediaSet.prototype.image = function () { return best(this.images); };
  MediaSet.prototype.video = function () { return best(this.videos); };

  // ---- reporting ----

  // postId -> { video: bool, hd: bool }: each post is reported once, and once
  // more when its video first becomes known (the program keeps the first
  // video); hd: the page has shown the video's HD file.
  var reported = new Map();
  // The SD address of each reported video -> its post.
  var videoOwners = new Map();
  // postId -> where the post stands on the page (lower is nearer the top).
  // A post keeps the first place it is given, from the markup or from JSON,
  // and it goes with every report of the post as "pagePosition".
  var positions = new Map();

  function noteHD(postId, hdURL, source) {
    var known = reported.get(postId);
    if (!known || !known.video || known.hd) return;
    known.hd = true;
    debugLog('video upgraded to HD: ' + quoted(postId) + ' in ' + source + ': ' + hdURL);
  }

  // source: 'markup' or 'JSON', for the log.
  function report(postId, media, source, position) {
    if (typeof postId !== 'string' || !postId) return;
    var image = media.image();
    if (!image) return;
    var video = media.video();
    var known = reported.get(postId);
    if (known && media.hdShown) noteHD(postId, media.hdShown, source);
    if (known && (known.video || !video)) return;
    if (!positions.has(postId) && typeof position === 'number' && isFinite(position))
      positions.set(postId, position);
    var place = positions.get(postId);
    var body = { postId: postId, imageURL: image, hasVideoIndicator: !!(video || media.videoMark) };
    if (video) body.videoURL = video;
    if (place !== undefined) body.pagePosition = place;
    reported.set(postId, { video: !!video, hd: !!(video && media.hdShown) });
    if (!known)
      debugLog('post found: ' + quoted(postId) + ' in ' + source + ', position ' +
               (place === undefined ? 'none' : place) + (!video && media.videoMark ? ', video mark only' : ''));
    if (video) {
      videoOwners.set(video, postId);
      debugLog('video found: ' + quoted(postId) + ' in ' + source +
               (media.hdShown ? ' (the page shows its HD file)' : '') + ': ' + video);
    }
    post('mediaDetected', body);
  }

  // ---- the page's markup ----

  function postIdFromLink(href) {
    if (!href) return null;
    var path;
    try { path = new URL(href, document.baseURI).pathname; } catch (e) { return null; }
    var match = SITE.postLinkPattern.exec(path);
    if (!match) return null;
    try { return decodeURIComponent(match[1]); } catch (e) { return match[1]; }
  }

  function postIdOfElement(el) {
    for (var i = 0; i < SITE.postIdAttributes.length; i++) {
      var value = el.getAttribute && el.getAttribute(SITE.postIdAttributes[i]);
      if (value) return value;
    }
    if (el.tagName === 'A') return postIdFromLink(el.getAttribute('href'));
    return null;
  }

  var postElementSelector = 'a[href]' + SITE.postIdAttributes.map(function (a) { return ',[' + a + ']'; }).join('');

  function postIdsIn(el) {
    var ids = new Set();
    var own = postIdOfElement(el);
    if (own) ids.add(own);
    el.querySelectorAll(postElementSelector).forEach(function (child) {
      var id = postIdOfElement(child);
      if (id) ids.add(id);
    });
    return ids;
  }

  // The largest element around `el` that belongs to this post alone.
  function postContainer(el, postId) {
    var container = el;
    for (var depth = 0; depth < 12; depth++) {
      var parent = container.parentElement;
      if (!parent || parent === document.body || parent === document.documentElement) break;
      var ids = postIdsIn(parent);
      if (ids.size > 1 || (ids.size === 1 && !ids.has(postId))) break;
      container = parent;
    }
    return container;
  }

  var backgroundUrl = /url\(\s*(['"]?)(.*?)\1\s*\)/g;

  function mediaInElement(root) {
    var media = new MediaSet();
    var elements = [root].concat(Array.prototype.slice.call(
      root.querySelectorAll('img, video, source, picture, [style*="url("], [data-src], [poster]')));
    elements.forEach(function (el) {
      var tag = el.tagName;
      if (tag === 'IMG') {
        media.addAddress(absolute(el.currentSrc || el.getAttribute('src') || ''), 1);
        media.addAddress(absolute(el.getAttribute('data-src') || ''), 1);
        (el.getAttribute('srcset') || '').split(',').forEach(function (part) {
          media.addAddress(absolute(part.trim().split(/\s+/)[0]), 1);
        });
      } else if (tag === 'VIDEO') {
        media.videoMark = true;
        media.addVideo(absolute(el.currentSrc || el.getAttribute('src') || ''));
        media.addAddress(absolute(el.getAttribute('poster') || ''), 3);
      } else if (tag === 'SOURCE') {
        var src = absolute(el.getAttribute('src') || '');
        var inVideo = el.parentElement && el.parentElement.tagName === 'VIDEO';
        if (src && (inVideo || isVideoAddress(src) || /^video\//i.test(el.getAttribute('type') || ''))) media.addVideo(src);
        else media.addAddress(src, 1);
        (el.getAttribute('srcset') || '').split(',').forEach(function (part) {
          media.addAddress(absolute(part.trim().split(/\s+/)[0]), 1);
        });
      } else if (el.getAttribute) {
        media.addAddress(absolute(el.getAttribute('data-src') || ''), 2);
        var style = el.getAttribute('style') || '';
        var m;
        backgroundUrl.lastIndex = 0;
        while ((m = backgroundUrl.exec(style)) !== null) media.addAddress(absolute(m[2]), 2);
      }
    });
    if (!media.videoMark) {
      try { media.videoMark = !!root.querySelector(SITE.videoMarkSelectors.join(',')); } catch (e) {}
      if (!media.videoMark) media.videoMark = SITE.videoMarkSelectors.some(function (s) {
        try { return root.matches(s); } catch (e) { return false; }
      });
    }
    return media;
  }

  // Gives the posts of `ids` (in document order) that have no place yet one
  // between their nearest neighbours that have one: a list that keeps only
  // the posts in view (or inserts above them) leaves the places given so far
  // alone. Posts with no placed neighbour go after every post placed so far.
  function placeInDocumentOrder(ids) {
    var sorted = null;  // the places given so far, made when first needed
    function places() {
      if (!sorted) sorted = Array.from(positions.values()).sort(function (a, b) { return a - b; });
      return sorted;
    }
    function nearestAbove(value) {
      return places().find(function (p) { return p > value; });
    }
    function nearestBelow(value) {
      var below = places().filter(function (p) { return p < value; });
      return below.length ? below[below.length - 1] : undefined;
    }
    var i = 0;
    while (i < ids.length) {
      if (positions.has(ids[i])) { i++; continue; }
      var start = i;
      while (i < ids.length && !positions.has(ids[i])) i++;
      var count = i - start;
      var before = start > 0 ? positions.get(ids[start - 1]) : undefined;
      var after = i < ids.length ? positions.get(ids[i]) : undefined;
      var low, high;
      if (before !== undefined) {
        low = before;
        high = after !== undefined && after > before ? after : nearestAbove(before);
        if (high === undefined) high = before + count + 1;
      } else if (after !== undefined) {
        high = after;
        low = nearestBelow(after);
        if (low === undefined) low = after - count - 1;
      } else {
        low = places().length ? places()[places().length - 1] : -1;
        high = low + count + 1;
      }
      for (var k = 0; k < count; k++)
        positions.set(ids[start + k], low + (high - low) * (k + 1) / (count + 1));
      sorted = null;
    }
  }

  var hdMediaSelector = ['video[src*="', 'source[src*="'].map(function (s) {
    return s + SITE.hdVideoFile + '"]';
  }).join(',');

  function scanDocument() {
    if (!document.body) return;
    var seen = new Set();
    var order = [];
    var pending = [];
    document.body.querySelectorAll(postElementSelector).forEach(function (el) {
      var postId = postIdOfElement(el);
      if (!postId || seen.has(postId)) return;
      seen.add(postId);
      order.push(postId);
      var known = reported.get(postId);
      if (known && known.video) return;
      pending.push([postId, el]);
    });
    placeInDocumentOrder(order);
    pending.forEach(function (entry) {
      report(entry[0], mediaInElement(postContainer(entry[1], entry[0])), 'markup', positions.get(entry[0]));
    });
    // A reported video whose HD file the page shows now.
    document.body.querySelectorAll(hdMediaSelector).forEach(function (el) {
      var url = absolute(el.getAttribute('src') || '');
      var owner = url && videoOwners.get(sdAddress(url));
      if (owner) noteHD(owner, url, 'markup');
    });
  }

  // ---- the page's JSON ----

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function postIdOfObject(obj) {
    for (var i = 0; i < SITE.postIdKeys.length; i++) {
      var value = obj[SITE.postIdKeys[i]];
      if (typeof value === 'string' && value) return value;
      if (typeof value === 'number' && isFinite(value)) return String(value);
    }
    return null;
  }

  // An object with an id that lists several objects with ids of their own,
  // or any under a key that names a list of posts, is the list, not a post.
  function objectsWithIds(array, enough) {
    var count = 0;
    for (var i = 0; i < array.length && count < enough; i++)
      if (isObject(array[i]) && postIdOfObject(array[i]) !== null) count++;
    return count;
  }

  function isContainer(obj) {
    return Object.keys(obj).some(function (key) {
      var value = obj[key];
      var listKey = SITE.postListKeys.test(key);
      if (Array.isArray(value)) return objectsWithIds(value, 2) >= (listKey ? 1 : 2);
      if (!listKey || !isObject(value)) return false;
      return Object.keys(value).some(function (inner) {
        return Array.isArray(value[inner]) && objectsWithIds(value[inner], 1) >= 1;
      });
    });
  }

  function collectJsonMedia(node, media, key, depth) {
    if (depth > 8 || node === null || node === undefined) return;
    if (typeof node === 'string') {
      if (key && SITE.notPostImageKeys.test(key)) return;
      var url = absolute(node);
      if (!url) return;
      if (key && SITE.videoKeys.test(key) && !isImageAddress(url)) media.addVideo(url);
      else media.addAddress(url, key && SITE.imageKeys.test(key) ? 4 : undefined);
      return;
    }
    if (Array.isArray(node)) {
      node.forEach(function (child) { collectJsonMedia(child, media, key, depth + 1); });
      return;
    }
    if (!isObject(node)) return;
    Object.keys(node).forEach(function (k) {
      var value = node[k];
      if (SITE.notPostImageKeys.test(k)) return;
      if (SITE.videoFlagKeys.indexOf(k) >= 0 && value === true) media.videoMark = true;
      if (SITE.videoTypeKeys.indexOf(k) >= 0 && typeof value === 'string' && /video/i.test(value))
        media.videoMark = true;
      collectJsonMedia(value, media, k, depth + 1);
    });
  }

  // ---- where a JSON post stands on the page ----
  //
  // A post's place is its response's rank in the page's pagination, times
  // rankStride, plus the post's index in that response (the order the walk
  // meets the posts, which is the response's own order). The rank comes from
  // the request's address, so responses answered out of order, or read twice,
  // give the same places every time.

  var rankStride = 100000;
  var cursorRanks = new Map();  // a cursor a response handed out -> that response's rank
  var highestRank = 0;

  function rankOfRequest(url) {
    var params;
    try { params = new URL(url, document.baseURI).searchParams; } catch (e) { return 0; }
    for (var i = 0; i < SITE.paginationParams.length; i++) {
      var value = params.get(SITE.paginationParams[i]);
      if (value === null || value === '') continue;
      if (cursorRanks.has(value)) return cursorRanks.get(value) + 1;
      var number = Number(value);
      if (isFinite(number) && Math.abs(number) < 1e9) return number;
      return highestRank + 1;  // a cursor from nowhere this script saw
    }
    return 0;
  }

  function noteCursors(node, rank, key, depth) {
    if (depth > 8 || node === null || node === undefined) return;
    if (key && SITE.paginationKeys.test(key) && (typeof node === 'string' || typeof node === 'number')) {
      var text = String(node);
      cursorRanks.set(text, rank);
      if (text.indexOf('?') >= 0) {
        try {
          new URL(text, document.baseURI).searchParams.forEach(function (value, name) {
            if (SITE.paginationParams.indexOf(name) >= 0) cursorRanks.set(value, rank);
          });
        } catch (e) {}
      }
      return;
    }
    if (typeof node !== 'object') return;
    Object.keys(node).forEach(function (k) {
      noteCursors(node[k], rank, Array.isArray(node) ? key : k, depth + 1);
    });
  }

  // The walk of one JSON document from `url` (empty: inside the page).
  function listWalk(url, json) {
    var rank = url ? rankOfRequest(url) : 0;
    if (rank > highestRank) highestRank = rank;
    try { noteCursors(json, rank, null, 0); } catch (e) {}
    return { base: rank * rankStride, next: 0 };
  }

  function walkJson(node, depth, walk) {
    if (depth > 24 || node === null || typeof node !== 'object') return;
    if (Array.isArray(node)) {
      node.forEach(function (child) { walkJson(child, depth + 1, walk); });
      return;
    }
    var postId = postIdOfObject(node);
    if (postId !== null && !isContainer(node)) {
      var media = new MediaSet();
      collectJsonMedia(node, media, null, 0);
      if (media.image()) {
        report(postId, media, 'JSON', walk.base + walk.next++);
        return;
      }
    }
    Object.keys(node).forEach(function (key) { walkJson(node[key], depth + 1, walk); });
  }

  function inspectJson(value, url) {
    if (value === null || typeof value !== 'object') return;
    walkJson(value, 0, listWalk(url, value));
  }

  function inspectJsonText(text, url) {
    if (typeof text !== 'string') return;
    var start = text.trimStart().charAt(0);
    if (start !== '{' && start !== '[') return;
    try { inspectJson(JSON.parse(text), url); } catch (e) {}
  }

  function inspectFetchResponse(response) {
    try {
      var type = (response.headers.get('content-type') || '').toLowerCase();
      if (type && type.indexOf('json') < 0 && type.indexOf('text/plain') < 0) return;
      var url = response.url;
      originalResponseText.call(response.clone()).then(function (text) { inspectJsonText(text, url); },
                                                       function () {});
    } catch (e) {}
  }

  function inspectInlineJson() {
    document.querySelectorAll('script[type="application/json"], script[type="application/ld+json"], script#__NEXT_DATA__')
      .forEach(function (script) { inspectJsonText(script.textContent, ''); });
  }

  // JSON the page fetched before this script was injected (or is still
  // fetching) is fetched once more, same origin, GET, with the page's
  // credentials: the page's own reading of it happens where no hook sees it.
  var refetched = new Set();
  function refetchIfEarlier(entry) {
    if (entry.initiatorType !== 'fetch' && entry.initiatorType !== 'xmlhttprequest') return;
    if (entry.startTime > installedAt || refetched.has(entry.name) || refetched.size >= 20) return;
    var url;
    try { url = new URL(entry.name); } catch (e) { return; }
    if (url.origin !== location.origin || isActionPath(url.pathname)) return;
    refetched.add(entry.name);
    originalFetch(entry.name, { credentials: 'include' }).then(inspectFetchResponse, function () {});
  }

  function refetchEarlierJson() {
    if (!originalFetch || !window.performance) return;
    try {
      // Buffered: entries of requests that ended before now come too, and
      // those still running arrive when they end.
      new PerformanceObserver(function (list) { list.getEntries().forEach(refetchIfEarlier); })
        .observe({ type: 'resource', buffered: true });
    } catch (e) {
      if (performance.getEntriesByType) performance.getEntriesByType('resource').forEach(refetchIfEarlier);
    }
  }

  function isActionPath(path) {
    return path === SITE.unlike.path || path === SITE.upscale.path ||
      SITE.videoGeneration.pathPatterns.some(function (p) { return p.test(path); });
  }

  // ---- video-generation overrides ----

  if (!('grokVideoOverrides' in window)) window.grokVideoOverrides = null;

  // Finds the first key of `names` present anywhere in `node`: [object, key].
  function findKey(node, names, depth) {
    if (depth > 12 || node === null || typeof node !== 'object') return null;
    if (!Array.isArray(node))
      for (var i = 0; i < names.length; i++)
        if (Object.prototype.hasOwnProperty.call(node, names[i])) return [node, names[i]];
    var keys = Object.keys(node);
    for (var j = 0; j < keys.length; j++) {
      var found = findKey(node[keys[j]], names, depth + 1);
      if (found) return found;
    }
    return null;
  }

  function replaceAll(node, key, value, depth) {
    var changed = false;
    if (depth > 12 || node === null || typeof node !== 'object') return false;
    if (!Array.isArray(node) && Object.prototype.hasOwnProperty.call(node, key) && node[key] !== value) {
      node[key] = value;
      changed = true;
    }
    Object.keys(node).forEach(function (k) {
      if (replaceAll(node[k], key, value, depth + 1)) changed = true;
    });
    return changed;
  }

  // The request body with the overrides applied, or null to send it unchanged.
  function rewriteGenerationBody(url, text) {
    var overrides = window.grokVideoOverrides;
    if (!overrides || typeof overrides !== 'object' || typeof text !== 'string') return null;
    var body;
    try { body = JSON.parse(text); } catch (e) { return null; }
    if (!isObject(body)) return null;
    var gen = SITE.videoGeneration;
    var path = '';
    try { path = new URL(url, document.baseURI).pathname; } catch (e) {}
    var byPath = gen.pathPatterns.some(function (p) { return p.test(path); });
    var lengthAt = findKey(body, gen.videoLengthKeys, 0);
    var ratioAt = findKey(body, gen.aspectRatioKeys, 0);
    if (!byPath && !lengthAt && !ratioAt) return null;
    var promptAt = findKey(body, gen.promptKeys, 0);
    // Fields the page leaves out are added beside the ones it sends.
    var home = (promptAt || lengthAt || ratioAt || [body])[0];
    var changed = [];
    function apply(at, defaultKey, value) {
      if (at) {
        var current = at[0][at[1]];
        var typed = typeof current === 'string' && typeof value === 'number' ? String(value) : value;
        if (replaceAll(body, at[1], typed, 0)) changed.push(at[1]);
      } else {
        home[defaultKey] = value;
        changed.push(defaultKey);
      }
    }
    if (typeof overrides.prompt === 'string' && overrides.prompt !== '')
      apply(promptAt, gen.promptKeys[0], overrides.prompt);
    if (typeof overrides.videoLength === 'number' && isFinite(overrides.videoLength))
      apply(lengthAt, gen.videoLengthKeys[0], overrides.videoLength);
    if (typeof overrides.aspectRatio === 'string' && overrides.aspectRatio !== '')
      apply(ratioAt, gen.aspectRatioKeys[0], overrides.aspectRatio);
    if (!changed.length) return null;
    debugLog('generation request rewritten: ' + (path || url) + ', changed ' + changed.join(', '));
    post('videoGenIntercepted', { changed: changed });
    return JSON.stringify(body);
  }

  // ---- hooks on the page's requests ----

  if (originalFetch) {
    var hookedFetch = function (input, init) {
      var url = typeof input === 'string' ? input : (input && input.url) || String(input);
      var sent;
      try {
        if (init && typeof init.body === 'string') {
          var rewritten = rewriteGenerationBody(url, init.body);
          if (rewritten !== null) init = Object.assign({}, init, { body: rewritten });
          sent = originalFetch(input, init);
        } else if ((!init || init.body === undefined) && typeof Request !== 'undefined' &&
                   input instanceof Request && input.method !== 'GET' && input.method !== 'HEAD') {
          sent = input.clone().text().then(function (text) {
            var rewritten = rewriteGenerationBody(url, text);
            if (rewritten === null) return originalFetch(input, init);
            return originalFetch(new Request(input, Object.assign({}, init || {}, { body: rewritten })));
          });
        } else {
          sent = originalFetch(input, init);
        }
      } catch (e) {
        sent = originalFetch(input, init);
      }
      return sent.then(function (response) {
        inspectFetchResponse(response);
        return response;
      });
    };
    window.fetch = hookedFetch;
  }

  // A response the page fetched before the hook, but reads after it.
  if (typeof Response !== 'undefined') {
    var responseJson = Response.prototype.json;
    var responseText = Response.prototype.text;
    Response.prototype.json = function () {
      var url = this.url;
      return responseJson.apply(this, arguments).then(function (value) {
        try { inspectJson(value, url); } catch (e) {}
        return value;
      });
    };
    Response.prototype.text = function () {
      var url = this.url;
      return responseText.apply(this, arguments).then(function (text) {
        inspectJsonText(text, url);
        return text;
      });
    };
  }

  if (window.XMLHttpRequest) {
    var xhrOpen = XMLHttpRequest.prototype.open;
    var xhrSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.open = function (method, url) {
      this.__lumivaneUrl = String(url);
      return xhrOpen.apply(this, arguments);
    };
    XMLHttpRequest.prototype.send = function (body) {
      var xhr = this;
      try {
        if (typeof body === 'string') {
          var rewritten = rewriteGenerationBody(xhr.__lumivaneUrl || '', body);
          if (rewritten !== null) body = rewritten;
        }
        xhr.addEventListener('load', function () {
          try {
            var url = xhr.responseURL || xhr.__lumivaneUrl || '';
            if (xhr.responseType === 'json') inspectJson(xhr.response, url);
            else if (xhr.responseType === '' || xhr.responseType === 'text') inspectJsonText(xhr.responseText, url);
          } catch (e) {}
        });
      } catch (e) {}
      return xhrSend.call(this, body);
    };
  }

  // ---- page functions the application calls ----

  // The answers below are { ok: bool, how: what decided it, for the log }.
  function probeWithVideoElement(url) {
    return new Promise(function (resolve) {
      var video = document.createElement('video');
      var timer = setTimeout(function () { finish(false, 'video element timed out'); }, 20000);
      function finish(ok, how) {
        clearTimeout(timer);
        video.removeAttribute('src');
        try { video.load(); } catch (e) {}
        resolve({ ok: ok, how: how });
      }
      video.preload = 'metadata';
      video.muted = true;
      video.onloadedmetadata = function () { finish(true, 'video element loaded its metadata'); };
      video.onerror = function () { finish(false, 'video element failed to load'); };
      video.src = url;
    });
  }

  // Whether an address answers, with the page's credentials.
  function addressExists(url) {
    if (!originalFetch)
      return probeWithVideoElement(url).then(function (r) { return { ok: r.ok, how: 'no fetch, ' + r.how }; });
    return originalFetch(url, { method: 'HEAD', credentials: 'include', cache: 'no-store' })
      .then(function (response) {
        var head = 'HEAD ' + response.status;
        if (response.status !== 405 && response.status !== 501) return { ok: response.ok, how: head };
        return originalFetch(url, { credentials: 'include', cache: 'no-store', headers: { Range: 'bytes=0-0' } })
          .then(function (r) {
            try { r.body && r.body.cancel(); } catch (e) {}
            return { ok: r.ok, how: head + ', GET of one byte ' + r.status };
          });
      }, function () {
        // Refused by the browser (another origin without CORS): a media
        // element may still load it with the page's cookies.
        return probeWithVideoElement(url).then(function (r) { return { ok: r.ok, how: 'HEAD refused, ' + r.how }; });
      });
  }

  function callEndpoint(endpoint, id) {
    if (!originalFetch) return Promise.resolve(false);
    var body = {};
    body[endpoint.idField] = id;
    return originalFetch(endpoint.path, {
      method: endpoint.method,
      credentials: 'include',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body)
    }).then(function (response) { return response.ok; }, function () { return false; });
  }

  window.grokCheckHD = function (postId, videoURL) {
    postId = String(postId);
    addressExists(hdAddress(videoURL)).then(function (answer) {
      debugLog('HD check: ' + quoted(postId) + (answer.ok ? ' available' : ' not available') + ' (' + answer.how + ')');
      post('hdCheckResult', { postId: postId, available: !!answer.ok });
    }, function (e) {
      debugLog('HD check: ' + quoted(postId) + ' not available (request failed: ' + e + ')');
      post('hdCheckResult', { postId: postId, available: false });
    });
  };

  window.grokUnlikePost = function (postId) {
    postId = String(postId);
    callEndpoint(SITE.unlike, postId).then(function (success) {
      post('unlikeResult', { postId: postId, success: success });
    });
  };

  window.grokRequestUpscale = function (videoId) {
    videoId = String(videoId);
    callEndpoint(SITE.upscale, videoId).then(function (success) {
      post('upscaleResult', { videoId: videoId, success: success });
    });
  };

  // ---- watching ----

  var scanTimer = null;
  function scheduleScan() {
    if (scanTimer !== null) return;
    scanTimer = setTimeout(function () {
      scanTimer = null;
      try { scanDocument(); } catch (e) { debugLog('scan failed: ' + e); }
    }, 150);
  }

  try {
    new MutationObserver(scheduleScan).observe(document.documentElement, {
      childList: true, subtree: true, attributes: true,
      attributeFilter: ['src', 'srcset', 'href', 'poster', 'style', 'data-src'].concat(SITE.postIdAttributes)
    });
  } catch (e) {
    debugLog('no mutation observer: ' + e);
  }
  window.addEventListener('scroll', scheduleScan, { passive: true });
  // Media elements change their current source without an attribute change.
  setInterval(scheduleScan, 3000);

  try { scanDocument(); } catch (e) { debugLog('scan failed: ' + e); }
  try { inspectInlineJson(); } catch (e) {}
  try { refetchEarlierJson(); } catch (e) {}
  debugLog('observer installed on ' + location.origin + location.pathname);
})();
