import { useInfiniteQuery, useQuery } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { Artist, Id } from '../../../api';
import { ListState, Skeleton } from '../../../components';
import { showToast } from '../../../platform/toast';
import { titleLang } from '../../../platform/text';
import { Artwork, Icon, useWindowSize } from '../../../ui';
import { CaptionButtons } from '../../../shell/caption-buttons';
import { useAuthEnv } from '../auth-context';
import { useMounted } from '../hooks/use-mounted';

export const saveFailedText = 'مشکلی پیش آمد؛ دوباره تلاش کنید';
const SEARCH_PAUSE_MS = 300;
const ROW_HEIGHT = 196;

/** The search text once typing has paused. */
function useSettled(text: string, ms: number): string {
  const [settled, setSettled] = useState(text);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(text), ms);
    return () => clearTimeout(timer);
  }, [text, ms]);
  return settled;
}

const sameId = (a: Id, b: Id) => String(a) === String(b);

function PickCard({ artist, picked, disabled, onToggle }: { artist: Artist; picked: boolean; disabled: boolean; onToggle(): void }) {
  const name = artist.name ?? '';
  return (
    <button type="button" className={`pick-card${picked ? ' picked' : ''}`} aria-pressed={picked} disabled={disabled} onClick={onToggle}>
      <span className="pick-cover">
        <Artwork src={artist.image} size={132} round person alt="" />
        {picked && (
          <span className="pick-badge" aria-hidden="true">
            <Icon name="check" size={18} />
          </span>
        )}
      </span>
      <span className="pick-name" lang={titleLang(name)}>
        {name}
      </span>
    </button>
  );
}

/** The first-run choice of favourite artists; leaving with no pick skips it. */
export function ArtistChoice() {
  const { auth, account, searchArtists } = useAuthEnv();
  const accountId = useStore(auth.currentAccount, (s) => s.account);
  const mounted = useMounted();
  const [search, setSearch] = useState('');
  const query = useSettled(search.trim(), SEARCH_PAUSE_MS);
  const [picked, setPicked] = useState<Artist[]>([]);
  const [saving, setSaving] = useState(false);
  const { width } = useWindowSize();
  const columns = width <= 1100 ? 5 : 7;

  const browse = useInfiniteQuery({
    queryKey: [accountId, 'onboarding', 'artists'] as const,
    queryFn: ({ pageParam, signal }) => account.artists(pageParam, { signal }),
    initialPageParam: 1,
    getNextPageParam: (last, pages) => (last.has_next_page ? pages.length + 1 : undefined),
    enabled: query === '',
  });
  const found = useQuery({
    queryKey: [accountId, 'onboarding', 'search', query] as const,
    queryFn: ({ signal }) => searchArtists(query, { signal }),
    enabled: query !== '',
  });

  const shown: Artist[] = useMemo(() => {
    if (query !== '') return found.data ?? [];
    const loaded = browse.data?.pages.flatMap((p) => p.data) ?? [];
    const extra = picked.filter((a) => !loaded.some((l) => sameId(l.id, a.id)));
    return [...extra, ...loaded];
  }, [query, found.data, browse.data, picked]);
  const current = query !== '' ? found : browse;

  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(shown.length / columns);
  const virtual = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 2,
  });
  const items = virtual.getVirtualItems();
  const lastRow = items[items.length - 1]?.index ?? -1;
  useEffect(() => {
    if (query === '' && lastRow >= rows - 2 && browse.hasNextPage && !browse.isFetchingNextPage) void browse.fetchNextPage();
  }, [query, lastRow, rows, browse]);

  const toggle = (artist: Artist) => {
    if (saving) return;
    setPicked((list) => (list.some((a) => sameId(a.id, artist.id)) ? list.filter((a) => !sameId(a.id, artist.id)) : [...list, artist]));
  };

  const proceed = async () => {
    if (picked.length === 0) {
      auth.skipOnboarding();
      return;
    }
    setSaving(true);
    try {
      await account.likeArtists(picked.map((a) => a.id));
      await auth.finishOnboarding();
    } catch {
      showToast(saveFailedText);
    }
    if (mounted.current) setSaving(false);
  };

  let body;
  if (current.isPending && shown.length === 0) {
    body = (
      <div className="onboarding-rows" style={{ ['--cols' as string]: columns }} aria-hidden="true">
        {Array.from({ length: columns * 2 }, (_, i) => (
          <div key={i} className="pick-card is-skeleton">
            <Skeleton width={132} height={132} round />
          </div>
        ))}
      </div>
    );
  } else if (current.isError && shown.length === 0) {
    body = <ListState kind="error" title="اطلاعات بارگذاری نشد" onRetry={() => void current.refetch()} />;
  } else if (shown.length === 0) {
    body = <ListState kind="empty" title="چیزی پیدا نشد" />;
  } else {
    body = (
      <div className="onboarding-rows" style={{ height: virtual.getTotalSize(), ['--cols' as string]: columns }}>
        {items.map((row) => (
          <div key={row.key} className="onboarding-row" style={{ transform: `translateY(${row.start}px)` }}>
            {shown.slice(row.index * columns, row.index * columns + columns).map((artist) => (
              <PickCard
                key={String(artist.id)}
                artist={artist}
                picked={picked.some((a) => sameId(a.id, artist.id))}
                disabled={saving}
                onToggle={() => toggle(artist)}
              />
            ))}
          </div>
        ))}
      </div>
    );
  }

  return (
    <div className={`onboarding${saving ? ' saving' : ''}`}>
      <div className="onboarding-bar" data-shell-drag-region="">
        <h1>هنرمندان موردعلاقهتان را انتخاب کنید</h1>
        <CaptionButtons />
      </div>
      <div className="onboarding-head">
        <input
          className="onboarding-search"
          type="search"
          placeholder="جستجوی هنرمند"
          aria-label="جستجوی هنرمند"
          autoFocus
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <p className="onboarding-hint">دستکم ۳ هنرمند انتخاب کنید تا پیشنهادها به سلیقه شما نزدیکتر شوند.</p>
      </div>
      <div className="onboarding-grid" ref={scroller}>
        {body}
      </div>
      <div className="onboarding-foot">
        <button type="button" className="auth-button" disabled={saving} aria-busy={saving} onClick={() => void proceed()}>
          {saving && <span className="spinner" aria-hidden="true" />}
          ادامه
        </button>
      </div>
    </div>
  );
}
