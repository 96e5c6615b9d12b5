/*
 * Holds the look and behaviour of the pages as two raw string literals compiled into the program,
 * each handed out by a function without arguments or state. The two texts depend on each other and
 * on the markup: the script finds elements by id, class and attribute, and the style sheet draws
 * states that the script sets, such as `aria-pressed` on a cut button or the `notice` class on a
 * message it adds. A renamed class or attribute therefore has to change in the styles, the script
 * and the markup together.
 */
#include "web/assets.h"

namespace pendro::web {

// The view points at a string literal, which lives as long as the program, so a caller may keep it
// without copying. Nothing is filled in at run time. The literal ends only at a closing
// parenthesis followed by `CSS` and a quote, so parentheses and quotes inside the rules need no
// escaping.
std::string_view styleSheet() {
  // Theme colours go through the eight variables on `:root`. The dark scheme redefines the same
  // eight, so a new variable needs a value in both places; page images keep a white ground in
  // either scheme. `.document` shares its width 3 to 2, so 50rem without the gap gives 30rem and
  // 20rem, and `minmax(0,...)` lets a column shrink below the width of its content. Up to 60rem of
  // window width the columns stack.
  return R"CSS(:root{--bg:#fbfaf7;--fg:#1d1d1b;--muted:#5d5b55;--line:#dedbd2;--accent:#1f5fae;--card:#fff;--warn:#a3271f;--row:#f3f1ec}
@media (prefers-color-scheme:dark){:root{--bg:#1b1c1e;--fg:#ecebe7;--muted:#aeaca5;--line:#3a3b3e;--accent:#8ab6ff;--card:#242528;--warn:#ff8f86;--row:#2b2c30}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:1rem/1.5 system-ui,sans-serif}
a{color:var(--accent)}
.skip{position:absolute;left:-999px}.skip:focus{left:1rem;top:1rem;background:var(--card);padding:.5rem}
header{border-bottom:1px solid var(--line);background:var(--card)}
nav{display:flex;flex-wrap:wrap;align-items:center;gap:1rem;padding:.5rem 1rem;max-width:80rem;margin:0 auto}
nav ul{display:flex;flex-wrap:wrap;gap:.25rem 1rem;list-style:none;margin:0;padding:0}
nav a{text-decoration:none;padding:.25rem .5rem;border-radius:.3rem}
nav a[aria-current=page]{background:var(--row);font-weight:600}
.brand{font-weight:700}
.badge{border:1px solid var(--line);border-radius:1rem;padding:0 .6rem;color:var(--muted)}
main{max-width:80rem;margin:0 auto;padding:1rem}
h1{font-size:1.5rem;margin:.5rem 0 1rem}
h2{font-size:1.15rem;margin:1.5rem 0 .5rem}
:focus-visible{outline:3px solid var(--accent);outline-offset:2px}
form.filter{display:flex;flex-wrap:wrap;gap:.75rem;align-items:end;margin-bottom:1rem}
label{display:flex;flex-direction:column;font-size:.9rem;color:var(--muted)}
input,select,button{font:inherit;color:var(--fg);background:var(--card);border:1px solid var(--line);border-radius:.3rem;padding:.35rem .5rem}
button{cursor:pointer;background:var(--row)}
button.danger{color:var(--warn)}
.breit{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:.4rem .5rem;border-bottom:1px solid var(--line);vertical-align:top}
th{font-size:.85rem;color:var(--muted);font-weight:600}
tbody tr:hover{background:var(--row)}
td.betrag{text-align:right;white-space:nowrap}
.muted{color:var(--muted)}
.paging{display:flex;gap:1rem;margin-top:1rem}
.document{display:grid;grid-template-columns:minmax(0,3fr) minmax(0,2fr);gap:1.5rem}
@media (max-width:60rem){.document{grid-template-columns:1fr}}
.scan img{display:block;width:100%;height:auto;border:1px solid var(--line);background:#fff;margin-bottom:.75rem}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.25rem 1rem;margin:0}
dt{color:var(--muted)}dd{margin:0}
.actions form{display:flex;flex-wrap:wrap;gap:.5rem;align-items:end;margin:.5rem 0}
.notice{border-left:4px solid var(--accent);background:var(--card);padding:.5rem 1rem;margin-bottom:1rem}
.error{border-left-color:var(--warn)}
.pages{display:flex;flex-wrap:wrap;gap:.5rem;align-items:center}
.pages figure{margin:0;text-align:center}
.pages img{display:block;width:9rem;border:1px solid var(--line);background:#fff}
.cut{width:2.2rem;height:12rem;border:1px dashed var(--line);border-radius:.3rem;background:transparent;padding:0}
.cut[aria-pressed=true]{border:2px solid var(--warn);background:var(--row)}
pre{white-space:pre-wrap;background:var(--card);border:1px solid var(--line);padding:.75rem;border-radius:.3rem}
)CSS";
}

std::string_view script() {
  // A typed `q=abc` gives the address `/?q=abc`, while the request asks for `/?q=abc&teil=liste`;
  // `teil` is added after the address is set, so a bookmark does not carry it. Inputs less than
  // 150 ms apart share one request, and `serial` discards an answer overtaken by a later request.
  // Pressed buttons with `data-vor` 3 and 5 give the field `3,5` and the text `3 Dokumente`, as
  // two cuts make three parts. The first `/stand` answer is only remembered for comparison.
  return R"JS('use strict';
// Search as you type: the list below the filter is fetched again after a
// short pause, the address follows so that the page can be bookmarked.
(function () {
  const form = document.querySelector('form.filter');
  const list = document.getElementById('liste');
  if (!form || !list) return;
  let timer = null, serial = 0;
  function refresh() {
    const params = new URLSearchParams(new FormData(form));
    for (const [k, v] of [...params]) if (!v) params.delete(k);
    const address = '/' + (params.toString() ? '?' + params : '');
    history.replaceState(null, '', address);
    params.set('teil', 'liste');
    const mine = ++serial;
    fetch('/?' + params, {credentials: 'same-origin'}).then(r => r.text()).then(html => {
      if (mine === serial) list.innerHTML = html;
    });
  }
  window.pendroRefreshList = refresh;
  form.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(refresh, 150); });
  form.addEventListener('submit', e => { e.preventDefault(); clearTimeout(timer); refresh(); });
})();
// The split review: a click on the gap between two pages adds or removes a
// cut; the hidden field carries the cuts to the server. Bound on load and
// when an upload's answer replaced the page's content.
function bindCuts() {
  const field = document.getElementById('schnitte');
  if (!field) return;
  const buttons = document.querySelectorAll('button.cut');
  function update() {
    const cuts = [];
    buttons.forEach(b => { if (b.getAttribute('aria-pressed') === 'true') cuts.push(b.dataset.vor); });
    field.value = cuts.join(',');
    const out = document.getElementById('teile');
    if (out) out.textContent = (cuts.length + 1) + (cuts.length ? ' Dokumente' : ' Dokument');
  }
  buttons.forEach(b => b.addEventListener('click', () => {
    b.setAttribute('aria-pressed', b.getAttribute('aria-pressed') === 'true' ? 'false' : 'true');
    update();
  }));
  update();
}
bindCuts();
document.addEventListener('pendro:neu', bindCuts);
// Uploads show their progress: the bytes sent, then that the server reads
// and analyses them; the answer replaces the page's content.
document.querySelectorAll('form[enctype="multipart/form-data"]').forEach(form => {
  form.addEventListener('submit', e => {
    e.preventDefault();
    const bar = document.createElement('progress');
    bar.max = 100;
    const status = document.createElement('p');
    status.setAttribute('role', 'status');
    status.textContent = 'Wird hochgeladen \u2026';
    form.after(bar, status);
    form.querySelector('button').disabled = true;
    const xhr = new XMLHttpRequest();
    xhr.open('POST', form.action);
    xhr.upload.onprogress = p => {
      if (p.lengthComputable) bar.value = Math.round(100 * p.loaded / p.total);
    };
    xhr.upload.onload = () => {
      bar.removeAttribute('value');
      status.textContent = 'Wird gelesen und analysiert \u2026';
    };
    xhr.onload = () => {
      const answer = new DOMParser().parseFromString(xhr.responseText, 'text/html');
      const main = answer.querySelector('main');
      if (main) {
        document.querySelector('main').replaceWith(main);
        document.dispatchEvent(new Event('pendro:neu'));
      } else {
        status.textContent = xhr.responseText;
      }
    };
    xhr.onerror = () => { status.textContent = 'Die Verbindung zu pendro web brach ab.'; };
    xhr.send(new FormData(form));
  });
});
// Deleting asks once more.
document.querySelectorAll('button.danger').forEach(b => b.form.addEventListener('submit', e => {
  if (!confirm('Dieses Dokument in den Papierkorb legen?')) e.preventDefault();
}));
// Changes made elsewhere: every few seconds, while the page is visible, the
// page asks whether the library changed. The library list follows on its
// own; other pages offer to load again (never a reload by themselves).
(function () {
  let seen = null;
  async function check() {
    if (document.hidden) return;
    const r = await fetch('/stand', {credentials: 'same-origin'});
    if (!r.ok) return;
    const stand = await r.text();
    if (seen === null || stand === seen) { seen = stand; return; }
    seen = stand;
    if (window.pendroRefreshList) { window.pendroRefreshList(); return; }
    if (document.getElementById('geaendert')) return;
    const note = document.createElement('p');
    note.id = 'geaendert';
    note.className = 'notice';
    note.setAttribute('role', 'status');
    note.innerHTML = 'Die Bibliothek hat sich ge\u00e4ndert. <a href="">Neu laden</a>';
    document.querySelector('main').prepend(note);
  }
  setInterval(() => check().catch(() => {}), 4000);
  check().catch(() => {});
})();
)JS";
}

}  // namespace pendro::web
