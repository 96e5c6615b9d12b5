// pendro web in a real browser: Debian's chromium, headless, on a copy of
// the example library. Checks what a person sees and does (the list, the
// search, a document with its PDF and analysis, a rename, the split review)
// and that the server's rules hold in the browser (no key, foreign host,
// a form of another site, "../"). Writes screenshots of the library, a
// document and the split review.
//   node browser_test.mjs <chromium> <url with token> <library> <stack.pdf> <shots> <profile>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [browserPath, startUrl, library, stackPdf, shots, profile] = process.argv.slice(2);
const base = new URL(startUrl).origin;
const port = Number(new URL(startUrl).port);

const pdfs = () => fs.readdirSync(path.join(library, 'Documents')).filter(n => n.endsWith('.pdf'));

// A raw request with headers of our choosing (a browser does not let a page
// choose its Host header).
function raw(pathname, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({host: '127.0.0.1', port, path: pathname, headers}, res => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end();
  });
}

async function step(name, work) {
  const started = Date.now();
  await work();
  console.log(`ok ${name} (${Date.now() - started} ms)`);
}

const browser = await puppeteer.launch({
  executablePath: browserPath,
  userDataDir: profile,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 860});
  page.setDefaultTimeout(15000);

  await step('ohne Schlüssel 401', async () => {
    const r = await page.goto(base + '/');
    assert.equal(r.status(), 401);
  });

  await step('fremder Host abgewiesen', async () => {
    assert.equal(await raw('/?token=' + new URL(startUrl).searchParams.get('token'),
                           {Host: `evil.example:${port}`}), 403);
    assert.equal(await raw('/', {Host: `rebind.example:${port}`}), 403);
  });

  await step('Liste zeigt jedes Beispiel', async () => {
    const r = await page.goto(startUrl);
    assert.equal(r.status(), 200);
    assert.equal(new URL(page.url()).search, '', 'the key leaves the address');
    const names = await page.$$eval('#liste tbody a', as => as.map(a => a.textContent));
    assert.deepEqual([...names].sort(), pdfs().map(n => n.slice(0, -4)).sort());
    await page.screenshot({path: path.join(shots, 'web-bibliothek.png')});
  });

  await step('Suche beim Tippen grenzt ein', async () => {
    const all = await page.$$eval('#liste tbody tr', rows => rows.length);
    await page.type('#suche', 'Stadtwerke');
    await page.waitForFunction(n => document.querySelectorAll('#liste tbody tr').length < n, {}, all);
    const names = await page.$$eval('#liste tbody a', as => as.map(a => a.textContent));
    assert.ok(names.length >= 1);
    assert.ok(names.every(n => n.includes('Stadtwerke')), names.join(', '));
    assert.equal(new URL(page.url()).searchParams.get('q'), 'Stadtwerke');
  });

  let documentPath = '';
  await step('Dokument zeigt PDF und Analyse', async () => {
    await Promise.all([page.waitForNavigation(), page.click('#liste tbody a')]);
    documentPath = new URL(page.url()).pathname;
    assert.match(documentPath, /^\/d\/[0-9A-F-]{36}$/);
    await page.waitForFunction(() => [...document.images].every(i => i.complete && i.naturalWidth > 0));
    const pages = await page.$$eval('section.scan img', is => is.map(i => i.getAttribute('src')));
    assert.deepEqual(pages, [documentPath + '/seite/1']);
    const frame = await page.$eval('section.scan a', a => a.getAttribute('href'));
    assert.equal(frame, documentPath + '/pdf');
    const pdf = await page.evaluate(async src => {
      const r = await fetch(src);
      const bytes = new Uint8Array(await r.arrayBuffer());
      return {status: r.status, type: r.headers.get('content-type'),
              head: String.fromCharCode(...bytes.slice(0, 5))};
    }, frame);
    assert.deepEqual(pdf, {status: 200, type: 'application/pdf', head: '%PDF-'});
    const dossier = await page.$eval('section[aria-label=Dossier]', s => s.innerText);
    for (const word of ['Rechnung', 'Stadtwerke', 'Betrag', '125,40']) assert.ok(dossier.includes(word), word);
    await page.screenshot({path: path.join(shots, 'web-dokument.png')});
  });

  await step('Umbenennen ändert Datei und Eintrag', async () => {
    const id = documentPath.split('/')[2];
    await page.$eval('input[name=name]', i => { i.value = ''; });
    await page.type('input[name=name]', 'Strom Dezember');
    await Promise.all([page.waitForNavigation(), page.click('form[action$=umbenennen] button')]);
    assert.equal(await page.$eval('h1', h => h.textContent), 'Strom Dezember');
    assert.ok(pdfs().includes('Strom Dezember.pdf'), pdfs().join(', '));
    const record = JSON.parse(fs.readFileSync(path.join(library, 'Records', id + '.json'), 'utf8'));
    assert.equal(record.filename, 'Strom Dezember.pdf');
  });

  await step('../ ergibt 404', async () => {
    const r = await page.goto(base + '/d/%2e%2e/%2e%2e/etc/passwd');
    assert.equal(r.status(), 404);
    const cookie = (await page.cookies()).map(c => `${c.name}=${c.value}`).join('; ');
    assert.equal(await raw('/static/../../../etc/passwd', {Cookie: cookie}), 404);
    assert.equal(await raw('/d/../Documents/', {Cookie: cookie}), 404);
  });

  await step('Schnitt umschalten ergibt die gewünschten Teile', async () => {
    await page.goto(base + '/aufteilen');
    const input = await page.$('input[type=file]');
    await input.uploadFile(stackPdf);
    // The upload shows its progress and puts the review in the page.
    await page.click('main form button');
    await page.waitForSelector('#schnitte', {timeout: 60000});
    await page.waitForFunction(() => [...document.images].every(i => i.complete && i.naturalWidth > 0));
    await page.screenshot({path: path.join(shots, 'web-aufteilen.png'), fullPage: true});
    // Toggle the last gap: a proposed cut goes, a missing one comes.
    const gaps = await page.$$('button.cut');
    assert.ok(gaps.length >= 1);
    await gaps[gaps.length - 1].click();
    const cuts = await page.$eval('#schnitte', f => f.value.split(',').filter(Boolean).map(Number));
    const pressed = await page.$$eval('button.cut[aria-pressed=true]', bs => bs.map(b => Number(b.dataset.vor)));
    assert.deepEqual(cuts, pressed);
    const before = pdfs().length;
    await Promise.all([page.waitForNavigation({timeout: 60000}),
                       page.click('form[action^="/aufteilen/"] button')]);
    const added = await page.$$eval('main li', lis => lis.length);
    assert.equal(added, cuts.length + 1);
    assert.equal(pdfs().length, before + cuts.length + 1);
  });
  // Every page at 200 % zoom (a 1280 × 860 window seen at twice the size),
  // by keyboard, for a screen reader, and in the desktop's dark scheme.
  await step('Zoom 200 %, Tastatur, Beschriftungen, dunkles Schema', async () => {
    const addresses = ['/', documentPath, '/fristen', '/ki-zugang', '/hinzufuegen', '/aufteilen'];
    await page.setViewport({width: 640, height: 430, deviceScaleFactor: 2});
    for (const address of addresses) {
      await page.goto(base + address);
      const layout = await page.evaluate(() => ({
        wide: document.documentElement.scrollWidth, window: document.documentElement.clientWidth}));
      assert.ok(layout.wide <= layout.window, `${address}: ${layout.wide} > ${layout.window} px`);
      const unnamed = await page.evaluate(() => {
        const name = e => (e.getAttribute('aria-label') || e.getAttribute('aria-labelledby') ||
                           (e.labels && e.labels.length ? 'label' : '') ||
                           (e.tagName === 'BUTTON' || e.tagName === 'A' ? e.textContent.trim() : '') ||
                           (e.tagName === 'IMG' && e.hasAttribute('alt') ? 'alt' : ''));
        return [...document.querySelectorAll('a, button, input:not([type=hidden]), select, textarea, img')]
            .filter(e => !name(e)).map(e => e.outerHTML.slice(0, 80));
      });
      assert.deepEqual(unnamed, [], address);
      const unreachable = await page.$$eval('a, button, input:not([type=hidden]), select, textarea',
                                            es => es.filter(e => e.tabIndex < 0).map(e => e.outerHTML.slice(0, 80)));
      assert.deepEqual(unreachable, [], address);
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.className), 'skip', address);
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => location.hash), '#inhalt', address);
    }
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
    await page.goto(base + '/');
    const [r, g, b] = (await page.$eval('body', b => getComputedStyle(b).backgroundColor)).match(/\d+/g).map(Number);
    assert.ok(r + g + b < 200, `background ${r} ${g} ${b}`);
    await page.screenshot({path: path.join(shots, 'web-dunkel-200.png')});
    await page.emulateMediaFeatures([]);
    await page.setViewport({width: 1280, height: 860});
  });
  // Last: from the other site's page the browser sends no cookie along.
  await step('Formular einer fremden Seite abgewiesen', async () => {
    const before = pdfs().sort();
    const evil = http.createServer((req, res) => {
      res.setHeader('Content-Type', 'text/html');
      res.end(`<form method="post" action="${base}${documentPath}/loeschen">` +
              '<input name="csrf" value="x"></form><script>document.forms[0].submit()</script>');
    });
    await new Promise(resolve => evil.listen(0, '127.0.0.1', resolve));
    const response = page.waitForResponse(r => r.url().endsWith('/loeschen'));
    await page.goto(`http://localhost:${evil.address().port}/`);
    const status = (await response).status();
    evil.close();
    assert.ok(status === 401 || status === 403, String(status));
    assert.deepEqual(pdfs().sort(), before);
  });
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
