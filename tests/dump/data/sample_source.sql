create schema shop;
create schema "Odd ""Name"".x";
create type shop.mood as enum ('sad', 'ok', 'it''s fine');
create domain shop.positive as integer check (value > 0);
create sequence shop.order_seq start 100;
create table shop.item (
    id integer generated always as identity primary key,
    name text not null default 'unnamed; really',
    price numeric(10,2) default 0 not null,
    tags text[] default '{}'::text[],
    mood shop.mood,
    constraint price_ok check (price >= 0)
);
create table "Odd ""Name"".x"."Tab;le" ("Col ""A""" integer, "b--c" text default E'tab\there; and \'quote\'');
create table shop.orders (
    id bigint default nextval('shop.order_seq') primary key,
    item_id integer references shop.item (id) on delete cascade,
    note text
);
create index item_name_idx on shop.item (lower(name));
create function shop.touch() returns trigger language plpgsql as $body$
begin
    -- a comment; inside the body
    new.note := coalesce(new.note, $$x;y$$) || ';';
    return new;
end
$body$;
create trigger orders_touch before insert on shop.orders for each row execute function shop.touch();
create function shop.add(a integer, b integer) returns integer language sql immutable as 'select a + b';
create view shop.cheap as select id, name from shop.item where price < 10;
comment on table shop.item is 'Items; with a ''quoted'' word';
comment on column shop.item.name is E'multi\nline';
insert into shop.item (name, price, mood) values ('a;b', 1.5, 'ok'), (E'back\\slash ''q''', 20, 'it''s fine'), ('--not a comment', 3, null);
insert into shop.orders (item_id, note) values (1, E'line1\nline2;'), (2, null);
insert into "Odd ""Name"".x"."Tab;le" values (1, '\.'), (2, 'x');
create schema "données";
create table "données"."Größe" (id integer, "naïve" text);
comment on table "données"."Größe" is 'Größe – naïve “quoted”';
create function shop.first_arg(integer, text) returns integer language plpgsql as $f$ begin return $1; end $f$;
create materialized view shop.totals as select count(*) as n from shop.item;
do $$ begin create role dumpscan_reader nologin; exception when duplicate_object then null; end $$;
grant select on shop.item to dumpscan_reader;
revoke all on function shop.add(integer, integer) from public;
alter table shop.orders enable row level security;
create policy own_orders on shop.orders for select to dumpscan_reader using (note is not null);
create table shop.log (id integer, msg text);
create rule log_insert as on insert to shop.log do instead insert into shop.item (name) values (new.msg);
